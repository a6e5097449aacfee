/*
 * Builds the status page as one HTML string: a fixed head, the escaped title, then a fixed body
 * holding the style and a script. In the browser, the script fetches /status every five seconds
 * and fills the cards from the JSON it gets. It also draws the last hour of registry calls as bars
 * with a latency line. When a fetch fails or answers non-OK, it turns the health box grey and
 * gives the time since which nothing has come. After each attempt it sets the body's data-loaded
 * and data-verdict attributes.
 */
#include "common/status_page.h"

#include "common/xml_escaping.h"

namespace corvano {
namespace {

// Ends inside <title>, so the escaped title follows directly.
constexpr std::string_view kHead = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML";

// Begins by closing <title>. Cards for optional parts of the status start hidden and appear only
// when the JSON carries them, and JSON values are set as textContent, never as markup.
// duration(90061) gives "1d 1h 1m 1s" and duration(59) gives "0m 59s". In plot, times in the last
// 3600 s map to x from 40 to 600, and Math.max(1, ...) keeps an empty history from dividing by
// zero. Failures fill the bottom of each bar: with a maxCalls of 10, 5 calls and 2 failures fill y
// 75 to 114 in blue and 114 to 140 in red.
constexpr std::string_view kBody = R"HTML(</title>
<style>
body{font-family:sans-serif;margin:1.2em;color:#222;background:#fafafa}
h1{font-size:1.3em;margin:0 0 .2em}
h2{font-size:1em;margin:0 0 .4em;color:#555}
.sub{color:#666;font-size:.85em;margin-bottom:1em}
.grid{display:flex;flex-wrap:wrap;gap:1em}
.card{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.8em 1em;min-width:12em}
.big{font-size:1.8em;font-weight:bold}
.label{color:#666;font-size:.8em}
.up{color:#1a7f37}.down{color:#c62828}.idle,.unknown{color:#888}
.health{border:2px solid #888;border-radius:6px;padding:.6em 1em;margin-bottom:1em;background:#fff}
.health .verdict{font-size:1.6em;font-weight:bold}
.health ul{margin:.3em 0 0;padding-left:1.2em}
.health.ok{border-color:#1a7f37;background:#e8f5e9}.health.ok .verdict{color:#1a7f37}
.health.degraded{border-color:#ef8f00;background:#fff4e0}.health.degraded .verdict{color:#b36b00}
.health.failing{border-color:#c62828;background:#ffebee}.health.failing .verdict{color:#c62828}
.health.unreachable{border-color:#888;background:#eee}.health.unreachable .verdict{color:#555}
#outage{color:#b36b00;font-weight:bold;margin-top:.3em}
li.failing{color:#c62828}li.degraded{color:#8a5300}
table{border-collapse:collapse;font-size:.85em}
td,th{border-bottom:1px solid #eee;padding:.2em .6em;text-align:left;vertical-align:top}
#error{color:#c62828;display:none}
svg text{font-size:10px;fill:#666}
</style></head>
<body data-loaded="0">
<h1 id="title"></h1>
<div class="sub"><span id="version"></span> &middot; up <span id="uptime"></span> &middot;
 <span id="connections"></span> connection(s) open &middot; updated <span id="updated">never</span>
 <span id="error">&middot; cannot read /status</span></div>
<div class="health unknown" id="health"><span class="verdict" id="verdict">-</span>
 <ul id="reasons"></ul><div id="outage" hidden></div></div>
<div class="grid">
 <div class="card" id="queues" hidden><h2>Queues</h2>
  <span class="label">fast</span> <span class="big" id="queue-fast">-</span>&nbsp;
  <span class="label">slow</span> <span class="big" id="queue-slow">-</span>&nbsp;
  <span class="label">results waiting</span> <span class="big" id="queue-output">-</span>
  <div class="label">oldest pending: <span id="queue-oldest">none</span>;
   results near the purge: <span id="queue-near-purge">0</span></div></div>
 <div class="card" id="inhand-card" hidden><h2>Search in hand</h2><div id="in-hand">none</div></div>
 <div class="card"><h2>VPN</h2><div class="big" id="vpn-state">-</div><div class="label" id="vpn-detail"></div></div>
 <div class="card" id="db-card" hidden><h2>Database errors</h2><div class="big" id="db-errors">-</div></div>
</div>
<div class="card" id="registry-card" style="margin-top:1em" hidden>
 <h2>Registry, last hour: calls per minute (failures red) and average latency (line)</h2>
 <svg id="plot" width="640" height="170" viewBox="0 0 640 170" role="img" aria-label="registry latency and failures"></svg>
 <table id="services"></table>
</div>
<div class="card" id="failures-card" style="margin-top:1em" hidden>
 <h2>Last failures</h2>
 <table><thead><tr><th>time</th><th>kind</th><th>code</th><th>text</th></tr></thead><tbody id="failures"></tbody></table>
</div>
<script>
"use strict";
const $ = id => document.getElementById(id);
const text = (id, v) => { $(id).textContent = v; };
function duration(s) {
  const d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
  return (d ? d + "d " : "") + (d || h ? h + "h " : "") + m + "m " + (s % 60) + "s";
}
function cell(row, value) { const td = document.createElement("td"); td.textContent = value; row.appendChild(td); }
function svg(tag, attrs, content) {
  const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (content !== undefined) e.textContent = content;
  return e;
}
function plot(history, now) {
  const p = $("plot"); while (p.firstChild) p.removeChild(p.firstChild);
  const L = 40, R = 600, T = 10, B = 140, start = now - 3600;
  const maxCalls = Math.max(1, ...history.map(m => m.calls));
  const maxMs = Math.max(1, ...history.map(m => m.avg_ms));
  p.appendChild(svg("line", {x1: L, y1: B, x2: R, y2: B, stroke: "#999"}));
  p.appendChild(svg("text", {x: L, y: B + 14}, "-60 min"));
  p.appendChild(svg("text", {x: R - 20, y: B + 14}, "now"));
  p.appendChild(svg("text", {x: 2, y: T + 8}, maxCalls + "/min"));
  p.appendChild(svg("text", {x: R + 4, y: T + 8}, maxMs + " ms"));
  const x = t => L + (R - L) * Math.min(1, Math.max(0, (t - start) / 3600));
  const w = Math.max(2, (R - L) / 60 - 1);
  let line = "";
  for (const m of history) {
    const h = (B - T) * m.calls / maxCalls, hf = (B - T) * m.failures / maxCalls;
    p.appendChild(svg("rect", {x: x(m.minute), y: B - h, width: w, height: h - hf, fill: "#90caf9"}));
    if (m.failures) p.appendChild(svg("rect", {x: x(m.minute), y: B - hf, width: w, height: hf, fill: "#e57373",
                                               "class": "failure-bar"}));
    const cx = x(m.minute) + w / 2, cy = B - (B - T) * m.avg_ms / maxMs;
    line += (line ? " L" : "M") + cx + " " + cy;
    p.appendChild(svg("circle", {cx: cx, cy: cy, r: 2.5, fill: "#ef6c00"}));
  }
  if (line) p.appendChild(svg("path", {d: line, fill: "none", stroke: "#ef6c00", "stroke-width": 2}));
  p.appendChild(svg("text", {x: L, y: B + 28},
    history.length ? history.reduce((a, m) => a + m.calls, 0) + " calls, " +
                     history.reduce((a, m) => a + m.failures, 0) + " failed" : "no calls in the last hour"));
}
const verdictWords = {ok: "OK", degraded: "Degraded", failing: "Failing"};
function render(s) {
  const now = Math.floor(Date.now() / 1000);
  const health = s.health || {verdict: "ok", reasons: []};
  $("health").className = "health " + health.verdict;
  text("verdict", verdictWords[health.verdict] || health.verdict);
  const reasons = $("reasons"); reasons.textContent = "";
  for (const r of health.reasons) {
    const li = document.createElement("li"); li.className = r.level; li.textContent = r.text; reasons.appendChild(li);
  }
  document.body.dataset.verdict = health.verdict;
  const outage = s.registry_unreachable;
  $("outage").hidden = !outage;
  text("outage", outage ? outage.text : "");
  text("title", s.program + " status");
  document.title = s.program + " status";
  text("version", "version " + s.version);
  text("uptime", duration(s.uptime_seconds));
  text("connections", s.connections_open);
  if (s.queues) {
    $("queues").hidden = false;
    text("queue-fast", s.queues.fast); text("queue-slow", s.queues.slow); text("queue-output", s.queues.output);
    text("queue-oldest", s.queues.oldest_pending_seconds === null ? "none" :
                         "waiting for " + duration(s.queues.oldest_pending_seconds));
    text("queue-near-purge", s.queues.output_near_purge);
  }
  if ("search_in_hand" in s) {
    $("inhand-card").hidden = false;
    const h = s.search_in_hand;
    text("in-hand", h ? "kind " + h.kind + ", attempt " + h.attempt + ", for " + duration(h.age_seconds) : "none");
  }
  const state = s.vpn.state;
  text("vpn-state", state); $("vpn-state").className = "big " + state;
  const c = s.vpn.connects || {};
  const codes = Object.keys(c);
  const vpnParts = [];
  if (s.vpn.detail) vpnParts.push(s.vpn.detail);
  if (codes.length) vpnParts.push("connects by status: " + codes.map(k => k + " \u00d7" + c[k]).join(", "));
  if ("connections" in s.vpn) vpnParts.push("connections counted: " + s.vpn.connections);
  if ("bridge_loaded" in s.vpn) vpnParts.push("bridge " + (s.vpn.bridge_loaded ? "loaded" : "not loaded"));
  text("vpn-detail", vpnParts.join("; "));
  if ("database_errors" in s) { $("db-card").hidden = false; text("db-errors", s.database_errors); }
  if (s.registry_history) {
    $("registry-card").hidden = false;
    plot(s.registry_history, now);
    const t = $("services"); t.textContent = "";
    for (const r of s.registry) {
      const row = document.createElement("tr");
      cell(row, r.service); cell(row, r.calls + " calls"); cell(row, r.failures + " failed"); cell(row, r.avg_ms + " ms avg");
      t.appendChild(row);
    }
  }
  if (s.last_failures) {
    $("failures-card").hidden = false;
    const b = $("failures"); b.textContent = "";
    for (const f of s.last_failures) {
      const row = document.createElement("tr");
      cell(row, new Date(f.time * 1000).toLocaleString()); cell(row, f.kind); cell(row, f.code); cell(row, f.text);
      b.appendChild(row);
    }
  }
  text("updated", new Date().toLocaleTimeString());
  $("error").style.display = "none";
  document.body.dataset.loaded = "1";
}
// When /status goes unanswered, the verdict shown before is no longer
// known: the box turns grey and says since when nothing has come (the last
// answer, or the first failure when there was none).
let lastAnswer = null, silentSince = null;
function unanswered() {
  if (silentSince === null) silentSince = lastAnswer || new Date();
  $("health").className = "health unreachable";
  text("verdict", "No answer");
  const reasons = $("reasons"); reasons.textContent = "";
  const li = document.createElement("li");
  li.className = "unreachable";
  li.textContent = "no answer from the service since " + silentSince.toLocaleTimeString("en-GB", {hour12: false});
  reasons.appendChild(li);
  $("outage").hidden = true;
  document.body.dataset.verdict = "unreachable";
  $("error").style.display = "inline";
  document.body.dataset.loaded = "1";
}
async function refresh() {
  try {
    const r = await fetch("/status", {cache: "no-store"});
    if (!r.ok) throw new Error("HTTP " + r.status);
    render(await r.json());
    lastAnswer = new Date();
    silentSince = null;
  } catch (e) {
    unanswered();
  }
}
refresh();
setInterval(refresh, 5000);
</script>
</body></html>
)HTML";

}  // namespace

// Only the title is escaped, as it is the one part not fixed at compile time. The script later
// replaces the page title and fills the h1 from the JSON's program name.
std::string StatusPage(std::string_view title) {
    return std::string(kHead) + EscapeXmlText(title) + std::string(kBody);
}

}  // namespace corvano
