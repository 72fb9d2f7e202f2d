// The shared module: services every feature module uses. It keeps no feature state and
// imports nothing outside this folder.
export { BUILD, STABLE, DEV_APP, ACCOUNT, DISCORD, CLOCK } from "./build.js";
export {
  t,
  tn,
  applyI18n,
  fmtNum,
  fmtWhen,
  I18N,
  MOCK_NOW,
  welcomeLang,
  translator,
  setLanguage,
  currentLanguage,
  setSystem,
} from "./i18n.js";
export { esc } from "./html.js";
export { icon, hydrateIcons } from "./icons.js";
export { getTheme, getThemePref, setTheme, themeButton } from "./theme.js";
export { reducedMotion, slideIndicator } from "./motion.js";
export { toast } from "./toast.js";
export { bindRanges, bindChoices, setChoice } from "./forms.js";
export { enhanceSelects } from "./select.js";
export { sw, select } from "./controls.js";
export {
  defineSheet,
  openSheet,
  closeSheet,
  openSheetId,
  sheetElement,
  sheetHead,
  interceptKeys,
  openFromHash,
} from "./sheets.js";
export { on, emit } from "./bus.js";
