// The mascot of the library page.
export { start } from "./mascot-page.js";
