// The five build flags, from the build object the window sets before any page script runs.
// In a plain browser there is none: the development flavour's values, so the mock-up shows
// every feature this build has.
const BROWSER_BUILD = Object.freeze({
  account: false,
  dayFirst: null,
  discord: true,
  hour12: null,
  key: "dev",
  name: "Nurvo Dev",
  version: "1.1.0",
});

const given = globalThis.NURVO_BUILD;
export const BUILD = Object.freeze(given && typeof given === "object" ? { ...given } : BROWSER_BUILD);

export const DEV_APP = String(BUILD.key ?? "").trim() === "dev";
export const STABLE = !DEV_APP;
export const ACCOUNT = BUILD.account === true;
export const DISCORD = BUILD.discord === true;
// The Windows clock and date order; null where the window could not tell (Intl decides).
export const CLOCK = Object.freeze({
  hour12: typeof BUILD.hour12 === "boolean" ? BUILD.hour12 : null,
  dayFirst: typeof BUILD.dayFirst === "boolean" ? BUILD.dayFirst : null,
});
