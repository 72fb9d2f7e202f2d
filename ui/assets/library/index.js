// The library page, its viewer and the import sheet.
export { registerImport, useImportBackend } from "./import-sheet.js";
export { start, reload, collections } from "./library-page.js";
