// The desktop bridge: the only module that talks to the window.
export { start } from "./bridge.js";
