// Progressive enhancement of the screens: every form also posts without this script.
// The script runs again whenever an upload response replaces the document, so it keeps no globals.
(function () {
  "use strict";

  var busy = document.getElementById("busy");
  var busyTitle = document.getElementById("busy-title");
  var busyDetail = document.getElementById("busy-detail");
  var busyBar = document.getElementById("busy-bar");
  var busyFill = document.getElementById("busy-fill");

  function showBusy(title, detail, fraction) {
    if (!busy) return;
    busyTitle.textContent = title || "Working…";
    busyDetail.textContent = detail || "";
    if (typeof fraction === "number") {
      busyBar.hidden = false;
      busyFill.style.width = Math.round(Math.max(0, Math.min(1, fraction)) * 100) + "%";
    } else {
      busyBar.hidden = true;
    }
    busy.hidden = false;
  }

  function hideBusy() {
    if (busy) busy.hidden = true;
  }

  // A page restored from the back-forward cache must not keep its overlay.
  window.addEventListener("pageshow", hideBusy);

  function formatBytes(bytes) {
    if (bytes < 1024) return bytes + " B";
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(0) + " KB";
    return (bytes / 1024 / 1024).toFixed(1) + " MB";
  }

  // The window outlives document.open, so the page a follow-up form left is kept there for
  // "Back to the results": re-posting it would run the whole analysis again.
  function replaceDocument(html, keep) {
    if (keep) {
      window.corvanePages = window.corvanePages || [];
      window.corvanePages.push({ html: "<!doctype html>\n" + document.documentElement.outerHTML, scroll: window.scrollY });
    }
    hideBusy();
    document.open();
    document.write(html);
    document.close();
    window.scrollTo(0, 0);
  }

  function restorePrevious() {
    var page = window.corvanePages.pop();
    document.open();
    document.write(page.html);
    document.close();
    window.scrollTo(0, page.scroll);
  }

  function showFormError(form, message) {
    var note = form.querySelector(".form-error");
    if (!note) {
      note = document.createElement("div");
      note.className = "alert alert-bad form-error";
      note.setAttribute("role", "alert");
      form.insertBefore(note, form.firstChild);
    }
    note.textContent = message;
  }

  // Forms marked data-xhr post through XMLHttpRequest, to report upload progress and to keep
  // the page they leave; the answer is a whole page.
  function upload(form) {
    var title = form.getAttribute("data-busy");
    var detail = form.getAttribute("data-busy-detail");
    var request = new XMLHttpRequest();
    request.open("POST", form.getAttribute("action"));
    var hasFile = Array.prototype.some.call(form.querySelectorAll("input[type=file]"), function (input) {
      return input.files && input.files.length > 0;
    });
    request.upload.addEventListener("progress", function (event) {
      if (!hasFile || !event.lengthComputable) return;
      showBusy("Uploading…", formatBytes(event.loaded) + " of " + formatBytes(event.total), event.loaded / event.total);
    });
    request.upload.addEventListener("load", function () {
      showBusy(title, detail);
    });
    request.addEventListener("load", function () {
      replaceDocument(request.responseText, form.hasAttribute("data-keep"));
    });
    request.addEventListener("error", function () {
      hideBusy();
      showFormError(form, "Corvane could not be reached. Is the program still running?");
    });
    if (hasFile) showBusy("Uploading…", "", 0);
    else showBusy(title, detail);
    // Send what the form itself would: multipart only when it asks for it.
    var body = new FormData(form);
    if (form.enctype !== "multipart/form-data") {
      body = new URLSearchParams(body).toString();
      request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    }
    request.send(body);
  }

  Array.prototype.forEach.call(document.querySelectorAll("form[data-busy]"), function (form) {
    form.addEventListener("submit", function (event) {
      if (form.hasAttribute("data-xhr") && window.FormData && window.XMLHttpRequest && window.URLSearchParams) {
        event.preventDefault();
        upload(form);
        return;
      }
      showBusy(form.getAttribute("data-busy"), form.getAttribute("data-busy-detail"));
    });
  });

  // Drop zones: a file dropped anywhere on the zone goes to its file field.
  Array.prototype.forEach.call(document.querySelectorAll("[data-drop]"), function (zone) {
    var input = zone.querySelector("input[type=file]");
    var name = zone.querySelector("[data-drop-name]");
    if (!input) return;
    var blank = name ? name.textContent : "";
    function showChosen() {
      var file = input.files && input.files[0];
      zone.classList.toggle("drop-filled", !!file);
      if (name) name.textContent = file ? file.name + " · " + formatBytes(file.size) : blank;
    }
    input.addEventListener("change", showChosen);
    ["dragenter", "dragover"].forEach(function (type) {
      zone.addEventListener(type, function (event) {
        event.preventDefault();
        zone.classList.add("drop-over");
      });
    });
    ["dragleave", "dragend"].forEach(function (type) {
      zone.addEventListener(type, function () {
        zone.classList.remove("drop-over");
      });
    });
    zone.addEventListener("drop", function (event) {
      event.preventDefault();
      zone.classList.remove("drop-over");
      if (event.dataTransfer && event.dataTransfer.files.length) {
        input.files = event.dataTransfer.files;
        showChosen();
      }
    });
    showChosen();
  });

  // Copy the name=value list; the text area stays selectable for a manual copy.
  Array.prototype.forEach.call(document.querySelectorAll("[data-copy]"), function (button) {
    var source = document.getElementById(button.getAttribute("data-copy"));
    var status = button.parentNode.querySelector("[data-copy-status]");
    if (!source) return;
    button.hidden = false;
    function done(message) {
      if (status) status.textContent = message;
    }
    function fallback() {
      source.focus();
      source.select();
      try {
        done(document.execCommand("copy") ? "Copied." : "Selected: press Ctrl+C to copy.");
      } catch (error) {
        done("Selected: press Ctrl+C to copy.");
      }
    }
    button.addEventListener("click", function () {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(source.value).then(function () { done("Copied."); }, fallback);
      } else {
        fallback();
      }
    });
  });

  // In the desktop window the PDF opens in the system viewer through the bridge;
  // in a browser the link downloads it.
  var reportLink = document.getElementById("open-report");
  var bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;
  if (reportLink && bridge) {
    var reportNote = document.getElementById("report-note");
    var say = function (message) {
      if (!reportNote) return;
      reportNote.textContent = message;
      reportNote.hidden = !message;
    };
    reportLink.addEventListener("click", function (event) {
      event.preventDefault();
      say("");
      var failed = function () {
        say("The PDF could not be opened. Check that a PDF viewer is installed; the report may also have been removed from the temporary folder.");
      };
      try {
        Promise.resolve(bridge.postMessage({ call: "open_report", report_id: reportLink.getAttribute("data-report-id") }))
          .then(function (opened) { if (opened !== true) failed(); }, failed);
      } catch (error) {
        failed();
      }
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll("[data-back]"), function (button) {
    if (!window.corvanePages || !window.corvanePages.length) return;
    button.hidden = false;
    button.addEventListener("click", restorePrevious);
  });
})();
