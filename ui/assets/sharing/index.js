// The Share sheet (a mock-up; blocked in the stable flavour).
export { register } from "./share-sheet.js";
