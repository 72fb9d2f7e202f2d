// The settings: the sheet, the updates and the account card.
export {
  register,
  setQualityUI,
  setQualityHz,
  useHotkeyBackend,
  useSettingsBackend,
} from "./settings-sheet.js";
export { applyDesktopUpdate, useUpdateBackend, renderUpdatePill, scheduleBackgroundCheck } from "./updates.js";
export {
  setAccount,
  useAccountBackend,
  accountState,
  signIn,
  cancelSignIn,
  signInBlocker,
  openAccountSecurity,
  problemKey,
} from "./account.js";
