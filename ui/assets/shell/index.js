// The frame around every page. app.js calls start, render, then (last) finish.
export { start, render, finish, useFeedbackBackend } from "./shell.js";
