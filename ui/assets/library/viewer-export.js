// The viewer's exports: Save (replacing the clip or keeping it), to a file, to the clipboard;
// the job's status with its progress and Cancel, and for a file the done actions (copy, show,
// drag). Only the path an export answered is ever handed back to the data source.
import { t, toast } from "../shared/index.js";
import { clamp } from "./viewer-stage.js";

function newJobId() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return `viewer-${[...bytes].map((b) => b.toString(16).padStart(2, "0")).join("")}`;
}

// parts: clip() (the clip as it stands), range() (the trimmed range), isOpen() (the
// viewer still shows this clip), reload() (the listing changed), replaced(result) (the clip's
// file was trimmed in place), initial ([state, text] to show at once, or null).
export function exportJobs(q, layer, source, parts) {
  let job = null; // { id, progressed }
  let exported = null; // the path the last export answered

  const jobEl = q(".viewer-job");
  const setJob = (state, text) => {
    jobEl.hidden = state === "idle";
    jobEl.dataset.state = state;
    q(".job-text").textContent = text ?? "";
    q(".job-progress").hidden = state !== "running";
    q('[data-v="cancel"]').hidden = state !== "running";
    q(".job-done").hidden = state !== "done";
  };
  const warn = (error) => toast(error.message, { warning: true });
  if (parts.initial) setJob(...parts.initial);

  const run = async (options, doneText) => {
    if (job) return;
    const id = newJobId();
    job = { id, progressed: false };
    exported = null;
    setJob("waiting", t(options.target === "file" ? "viewer.choosing" : "viewer.starting"));
    for (const b of layer.querySelectorAll('[data-v^="export-"], [data-v="save"]')) b.disabled = true;
    const clip = parts.clip();
    try {
      const result = await source.exportClip(clip.id, { job: id, ...parts.range(), ...options }, (p, paused) => {
        if (job?.id !== id) return;
        if (!job.progressed) {
          job.progressed = true;
          setJob("running", "");
        }
        const pct = Math.round(clamp(Number(p) || 0, 0, 1) * 100);
        q(".job-bar").style.width = `${pct}%`;
        q(".job-text").textContent = paused ? t("viewer.paused", { pct }) : t("viewer.progress", { pct });
      });
      exported = typeof result?.path === "string" ? result.path : null;
      setJob(exported && options.target !== "replace" && options.target !== "library" ? "done" : "finished", doneText);
      if (!parts.isOpen()) toast(doneText);
      if (options.target === "replace") parts.replaced(result);
      else if (options.target === "library") parts.reload();
    } catch (error) {
      const message = error?.message ?? String(error);
      if (/cancel/i.test(message)) setJob("cancelled", t("viewer.cancelled"));
      else setJob("failed", message);
    } finally {
      job = null;
      for (const b of layer.querySelectorAll('[data-v^="export-"]')) b.disabled = !source.exportClip;
      q('[data-v="save"]').disabled = !source.exportClip;
    }
  };

  // The drag handle starts the system's drag of the exported file.
  q(".job-drag").addEventListener("pointerdown", (e) => {
    e.preventDefault();
    if (exported) source.dragPath?.(exported).catch(warn);
  });

  // The viewer's actions (by their data-v) that belong to the exports.
  return {
    save: () => run({ mode: "full", target: q('[data-v="keep"]').checked ? "library" : "replace", dest: null }, t("viewer.saved")),
    "export-file": () => run({ mode: "full", target: "file", dest: `${parts.clip().title}.mp4` }, t("viewer.exported")),
    "export-clipboard": () => run({ mode: "compact", target: "clipboard", dest: null }, t("viewer.copiedClip")),
    cancel: () => job && source.cancelExport?.(job.id).catch(warn),
    "job-copy": () => exported && source.copyPath?.(exported).catch(warn),
    "job-show": () => exported && source.revealPath?.(exported).catch(warn),
  };
}
