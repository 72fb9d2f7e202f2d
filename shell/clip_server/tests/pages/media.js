// The media tests' page script: records policy violations with the policy they broke.
window.violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  window.violations.push({
    directive: event.effectiveDirective || event.violatedDirective,
    blocked: event.blockedURI,
    policy: event.originalPolicy,
  });
});
