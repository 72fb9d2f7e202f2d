// The tests' page script: records policy violations for the tests to read.
window.violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  window.violations.push(event.effectiveDirective || event.violatedDirective);
});
// "?ready": the page reports at once that it can be seen.
if (location.search === "?ready") {
  window.__NURVO_HOST__.invoke("ready");
}
