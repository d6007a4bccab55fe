// Drives every screen in Debian's Chromium against a running `corvane serve`: upload, mapping,
// results, PDF download, simulation and out-of-sample comparison, with a screenshot of each.
//
// Environment: CORVANE_BINARY (the program, required), CORVANE_SAMPLES_DIR (default
// ../shared/samples beside the repository), CORVANE_SCREENSHOT_DIR (default build/browser-screenshots).

import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const binary = process.env.CORVANE_BINARY;
const samples = process.env.CORVANE_SAMPLES_DIR || path.resolve(repo, "..", "shared", "samples");
const shots = process.env.CORVANE_SCREENSHOT_DIR || path.join(repo, "build", "browser-screenshots");

const EXPORT = path.join(samples, "mt5_optimizer_xml", "MT5ws_fractal_trend_research-m1-search.htm.xml");
const OOS_REPORT = path.join(samples, "mt5_tester_html", "XAU-EA-Research_EA-003_ReportTester-953688.html");

const WIDE = { width: 1180, height: 860 };
const NARROW = { width: 900, height: 860 };
const STEP_TIMEOUT = 60_000;
const ANALYSIS_TIMEOUT = 240_000;

let server = null;
let browser = null;

function stopServer() {
  if (server && server.exitCode === null && server.signalCode === null) server.kill("SIGTERM");
}
// The server must not outlive the run, whatever ends it.
process.on("exit", () => {
  if (server && server.exitCode === null && server.signalCode === null) server.kill("SIGKILL");
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (!server) return;
  const exited = new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) resolve();
    else server.once("exit", resolve);
  });
  stopServer();
  const timer = setTimeout(() => server.kill("SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
});

// Starts the server and resolves with the one address line it prints.
function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(binary, ["serve", "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => {
      stopServer();
      reject(new Error(`no address from corvane serve within 20 s; stderr: ${err}`));
    }, 20_000);
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n").find((text) => /^http:\/\/127\.0\.0\.1:\d+\/$/.test(text.trim()));
      if (line) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    server.stderr.on("data", (chunk) => {
      err += chunk;
    });
    server.once("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    server.once("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`corvane serve ended early (${code ?? signal}); stderr: ${err}`));
    });
  });
}

// A full-page screenshot at both window widths the desktop window allows.
async function shoot(page, name) {
  await page.setViewportSize(WIDE);
  await page.screenshot({ path: path.join(shots, `${name}-1180.png`), fullPage: true });
  await page.setViewportSize(NARROW);
  await page.screenshot({ path: path.join(shots, `${name}-900.png`), fullPage: true });
  await page.setViewportSize(WIDE);
}

// Nothing the page needs may come from outside the app, and no script may fail.
function watch(page, origin) {
  const problems = [];
  page.on("pageerror", (error) => problems.push(`script error: ${error.message}`));
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(origin) && !url.startsWith("data:")) problems.push(`external request: ${url}`);
  });
  page.on("response", (response) => {
    if (response.url().includes("/static/") && response.status() !== 200)
      problems.push(`asset ${response.url()} answered ${response.status()}`);
  });
  return problems;
}

async function noUnrenderedTags(page) {
  const html = await page.content();
  assert.ok(!html.includes("{{"), "a template tag was left unrendered");
}

// The simulation screen's risk ladder: its chart and table, the best level and the trader's 0.5% marked, every
// percentage with its interval. The chart gets screenshots of its own at both widths.
async function checkRiskLadder(page) {
  const ladder = page.locator("#risk-ladder");
  await ladder.locator("svg.ladder-chart").waitFor();
  assert.equal(await ladder.locator("svg polyline.ladder-pass").count(), 1);
  assert.equal(await ladder.locator("svg circle.ladder-dot.ladder-pass").count(), 12);
  assert.equal(await ladder.locator("tbody tr").count(), 12);
  assert.equal(await ladder.locator("tr.ladder-row-best").count(), 1);
  assert.match(await ladder.locator("tr.ladder-row-own th").innerText(), /^0\.5%/);
  assert.match(await ladder.locator("svg .ladder-own text").textContent(), /your 0\.5%/);
  assert.match(await ladder.locator("tbody tr").first().locator("td").first().innerText(), /%\s*\d+\.\d–\d+\.\d%/);
  for (const size of [WIDE, NARROW]) {
    await page.setViewportSize(size);
    const box = await ladder.locator("svg.ladder-chart").boundingBox();
    assert.ok(box.width > 500, `the chart fills its card at ${size.width} px (${box.width} px wide)`);
    await ladder.screenshot({ path: path.join(shots, `4-risk-ladder-${size.width}.png`) });
  }
  await page.setViewportSize(WIDE);
}

test("a whole analysis through the screens", { timeout: 900_000 }, async (t) => {
  assert.ok(binary, "set CORVANE_BINARY to the corvane program");
  assert.ok(existsSync(binary), `no program at ${binary}`);
  for (const file of [EXPORT, OOS_REPORT]) assert.ok(existsSync(file), `missing sample ${file}`);
  mkdirSync(shots, { recursive: true });

  const origin = await startServer();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    timeout: STEP_TIMEOUT,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  });
  const context = await browser.newContext({ viewport: WIDE, acceptDownloads: true });
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);
  const problems = watch(page, origin);

  await t.test("upload screen, and its message for a refused file", async () => {
    await page.goto(origin);
    await page.locator("form[action='/inspect'] input[name=file]").setInputFiles({
      name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not an export"),
    });
    await page.locator("form[action='/inspect'] button[type=submit]").click();
    await page.locator(".alert-bad", { hasText: "Unsupported file type '.txt'" }).waitFor();
    await shoot(page, "1-upload-error");
    await page.goto(origin);
    const dropped = await page.evaluate(() => {
      const zone = document.querySelector("[data-drop]");
      const transfer = new DataTransfer();
      transfer.items.add(new File(["Pass,Profit"], "dropped.csv", { type: "text/csv" }));
      zone.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      return { files: zone.querySelector("input[type=file]").files.length, shown: zone.textContent };
    });
    assert.equal(dropped.files, 1, "a file dropped on the zone lands in its field");
    assert.match(dropped.shown, /dropped\.csv/);
    await page.goto(origin);
    await page.evaluate(() => document.fonts.ready);
    const titleFont = await page.locator(".band-title h1").evaluate((node) => getComputedStyle(node).fontFamily);
    assert.match(titleFont, /Corvane Serif/);
    await shoot(page, "1-upload");
  });

  await t.test("mapping screen proposes the columns", async () => {
    await page.locator("input[name=file]").setInputFiles(EXPORT);
    await page.locator("input[name=oos_file]").setInputFiles(OOS_REPORT);
    await page.locator("form[action='/inspect'] button[type=submit]").click();
    await page.locator("form[action='/report']").waitFor();
    assert.equal(await page.locator("select[name=metric_profit_factor]").inputValue(), "Profit Factor");
    assert.equal(await page.locator("select[name=metric_trades]").inputValue(), "Trades");
    assert.ok(await page.locator("input[name=params][value=InpFastEmaPeriod]").isChecked());
    assert.match(await page.locator(".meta-strip").innerText(), /540 passes/);
    await noUnrenderedTags(page);
    await shoot(page, "2-mapping");
  });

  await t.test("results screen shows the analysis", async () => {
    await page.locator("form[action='/report'] button[type=submit]").click();
    await page.locator("#open-report").waitFor({ timeout: ANALYSIS_TIMEOUT });
    assert.match(await page.locator("img.chart-gauge").getAttribute("src"), /^data:image\/png;base64,/);
    assert.ok((await page.locator(".verdict").innerText()).length > 10);
    assert.match(await page.locator("#inputs-text").inputValue(), /^InpFastEmaPeriod=/m);
    assert.equal(await page.locator("form[action='/oos'] input[name=is_profit_factor]").count(), 1);
    const recommended = await page.locator("form[action='/oos'] input[name=recommended]").inputValue();
    assert.ok("InpFastEmaPeriod" in JSON.parse(recommended));
    assert.ok((await page.locator("#oos .oos-verdict, #oos .alert-bad").count()) >= 1);
    await noUnrenderedTags(page);
    await page.evaluate(() => document.fonts.ready);
    await shoot(page, "3-results");
  });

  await t.test("results screen draws the parameter landscape, and another pair on request", async () => {
    const landscape = page.locator("#parameter-landscape");
    const inputs = await page.locator("table.inputs tbody th[scope=row]").count();
    assert.equal(await landscape.locator("svg.ls-chart").count(), inputs, "one slice per recommended input");
    assert.equal(await landscape.locator("svg.ls-map").count(), 1);
    assert.equal(await landscape.locator("svg.ls-map .ls-rec-point").count(), 1);
    const nameFont = await landscape.locator(".slice-name").first().evaluate((node) => getComputedStyle(node).fontFamily);
    assert.match(nameFont, /Corvane Serif/);
    for (const width of [WIDE.width, NARROW.width]) {
      await page.setViewportSize({ width, height: NARROW.height });
      const box = await landscape.boundingBox();
      assert.ok(box.x + box.width <= width, `the landscape fits a ${width} px window`);
      await landscape.screenshot({ path: path.join(shots, `3-landscape-${width}.png`) });
    }
    await page.setViewportSize(WIDE);

    // Another pair, picked on a page of its own so the walk-through's results page stays as it is.
    const reportId = await page.locator("#open-report").getAttribute("data-report-id");
    const other = await context.newPage();
    other.setDefaultTimeout(STEP_TIMEOUT);
    await other.goto(new URL(`/result/${reportId}`, origin).href);
    const names = await other.locator(".pair-form select[name=x] option").allTextContents();
    assert.ok(names.length >= 2, "at least two inputs to pair");
    const [x, y] = [names[names.length - 1], names[0]];
    await other.locator(".pair-form select[name=x]").selectOption(x);
    await other.locator(".pair-form select[name=y]").selectOption(y);
    await Promise.all([other.waitForURL(/\/result\/VTR-KX-/), other.locator(".pair-form button[type=submit]").click()]);
    assert.equal(await other.locator(".heat-head h3").innerText(), `${y} × ${x}`);
    await noUnrenderedTags(other);
    await other.close();
  });

  await t.test("the PDF report downloads", async () => {
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#open-report").click()]);
    const file = await download.path();
    const bytes = readFileSync(file);
    assert.equal(bytes.subarray(0, 4).toString("latin1"), "%PDF");
    assert.match(download.suggestedFilename(), /^VTR-KX-[0-9A-F]{8}\.pdf$/);
  });

  await t.test("simulation re-runs with the trader's settings", async () => {
    await page.locator("details.sim-details summary").click();
    const form = page.locator("form[action='/simulate']");
    await form.locator("input[name=risk_pct]").fill("0.5");
    await form.locator("select[name=firm]").selectOption("the5ers_new");
    await form.locator("button[type=submit]").click();
    await page.locator("body.page-simulation").waitFor();
    assert.equal(await page.locator("select[name=firm]").inputValue(), "the5ers_new");
    assert.equal(await page.locator("input[name=risk_pct]").inputValue(), "0.5");
    assert.match(await page.locator(".firm-label").innerText(), /The5ers High Stakes \(New\)/i);
    await noUnrenderedTags(page);
    await shoot(page, "4-simulation");
    await checkRiskLadder(page);
    await page.locator("button[data-back]").click();
    await page.locator("body.page-result").waitFor();
  });

  await t.test("an out-of-sample file is compared", async () => {
    await page.locator("form[action='/oos'] input[name=oos_file]").setInputFiles(OOS_REPORT);
    await page.locator("form[action='/oos'] button[type=submit]").click();
    await page.locator("body.page-oos").waitFor();
    const verdict = page.locator(".oos-verdict");
    assert.equal(await verdict.count(), 1, "the comparison is shown");
    assert.match(await page.locator(".oos-source").innerText(), /ReportTester-953688\.html/);
    await noUnrenderedTags(page);
    await shoot(page, "5-out-of-sample");
  });

  await t.test("in the desktop window the PDF opens through the bridge", async () => {
    // The window survives document.open, so a bridge set now is there when the results come back.
    await page.evaluate(() => {
      window.bridgeCalls = [];
      window.webkit = { messageHandlers: { bridge: { postMessage: (message) => {
        window.bridgeCalls.push(message);
        return Promise.resolve(false);
      } } } };
    });
    await page.locator("button[data-back]").click();
    await page.locator("body.page-result").waitFor();
    await page.locator("#open-report").click();
    await page.locator("#report-note", { hasText: "could not be opened" }).waitFor();
    const calls = await page.evaluate(() => window.bridgeCalls);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].call, "open_report");
    assert.match(calls[0].report_id, /^VTR-KX-[0-9A-F]{8}$/);
  });

  await t.test("without JavaScript the upload still reaches the mapping", async () => {
    const plain = await browser.newContext({ viewport: WIDE, javaScriptEnabled: false });
    const plainPage = await plain.newPage();
    plainPage.setDefaultTimeout(STEP_TIMEOUT);
    await plainPage.goto(origin);
    await plainPage.locator("input[name=file]").setInputFiles(EXPORT);
    await plainPage.locator("form[action='/inspect'] button[type=submit]").click();
    await plainPage.locator("form[action='/report']").waitFor();
    await plain.close();
  });

  writeFileSync(path.join(shots, "problems.txt"), problems.join("\n"));
  assert.deepEqual(problems, []);
});
