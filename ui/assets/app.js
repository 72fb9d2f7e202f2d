// The entry module of every page: registers the sheets and starts the modules in order.
import { openFromHash, hydrateIcons, applyI18n } from "./shared/index.js";
import * as shell from "./shell/index.js";
import * as recorder from "./recorder/index.js";
import * as library from "./library/index.js";
import * as settings from "./settings/index.js";
import * as welcome from "./welcome/index.js";
import * as sharing from "./sharing/index.js";
import * as mascot from "./mascot/index.js";
import * as platform from "./platform/index.js";

async function main() {
  shell.start();
  shell.render();
  applyI18n(document);
  hydrateIcons(document);

  settings.register();
  library.registerImport({ reloadLibrary: () => library.reload() });
  sharing.register();
  welcome.register();
  recorder.start();

  // The mascot first, so it hears the bridge's first state.
  mascot.start();
  const backends = platform.start({
    reloadLibrary: () => library.reload(),
    collections: () => library.collections(),
  });

  library.start({ source: backends?.library });
  if (backends) {
    library.useImportBackend(backends.import);
    recorder.useRecorderBackend(backends.core.recorder);
    settings.useSettingsBackend(backends.core.settings);
    settings.useHotkeyBackend(backends.core.hotkeys);
    settings.useUpdateBackend(backends.core.updates);
    settings.useAccountBackend(backends.core.account);
    shell.useFeedbackBackend(backends.core.openDiscord);
  } else {
    recorder.simulateBuffering();
  }
  settings.renderUpdatePill();
  settings.scheduleBackgroundCheck();
  welcome.start({ backend: backends?.core.welcome });

  openFromHash();
  shell.finish();
}

main();
