// The first-run welcome.
export { register, start } from "./welcome.js";
