// The account card. This build has no accounts: with the bridge every account command
// answers "disabled" and the card says so; the mock-up says the same without asking.
import { emit, icon, t, sheetElement } from "../shared/index.js";

let backend = null;
let state = { status: "disabled", name: null, problem: "disabled" };

export function accountCardHtml() {
  return `<div class="card account-card" id="account-card"><span class="account-avatar">${icon("user")}</span>
<div class="account-text"><strong id="account-title"></strong><p class="row-note" id="account-note"></p></div>
<p class="account-warning" id="account-warning" hidden></p>
<div class="account-actions"><button type="button" class="btn" id="account-sign-in" disabled data-i18n="account.signIn"></button></div></div>`;
}

export function problemKey(problem) {
  const known = ["disabled", "portable", "staging", "unconfirmed", "offline"];
  return `account.problem.${known.includes(problem) ? problem : "other"}`;
}

function render() {
  const card = sheetElement("settings")?.querySelector("#account-card");
  if (!card) return;
  card.querySelector("#account-title").textContent = state.name ?? t("account.signedOut");
  card.querySelector("#account-note").textContent = state.problem ? t(problemKey(state.problem)) : "";
  card.querySelector("#account-sign-in").disabled = Boolean(state.problem);
}

export function setAccount(next) {
  state = { ...state, ...next };
  render();
  emit("account:changed", accountState());
}

export function accountState() {
  return { ...state };
}

export function useAccountBackend(given) {
  backend = given ?? null;
  if (!backend) return;
  backend.blocker().then(
    (problem) => setAccount({ status: "disabled", problem: problem ?? null }),
    (reason) => setAccount({ status: "disabled", problem: String(reason?.message ?? reason) }),
  );
}

// Why signing in is impossible here, or null.
export function signInBlocker() {
  return state.problem;
}

export function signIn() {
  if (!backend) return Promise.reject(new Error("disabled"));
  return backend.signIn();
}

export function cancelSignIn() {
  return backend ? backend.cancel().catch(() => null) : Promise.resolve(null);
}

export function openAccountSecurity() {
  return backend ? backend.openSecurity() : Promise.reject(new Error("disabled"));
}

export function wireAccount(el) {
  el.querySelector("#account-sign-in").addEventListener("click", () => {
    signIn().catch((e) => setAccount({ problem: e.message }));
  });
  render();
}


