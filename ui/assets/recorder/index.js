// The recorder: the dock's Record button and the top bar's status indicator.
export { start, recorderStatusHtml, recordButtonHtml, useRecorderBackend, simulateBuffering, redraw } from "./recorder.js";
