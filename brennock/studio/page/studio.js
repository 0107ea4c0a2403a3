// SPDX-License-Identifier: MIT
// brennock studio's page: the pair's chunks in a list that holds in the document only
// the rows in sight (a pair may have half a million), the chosen chunk played, drawn
// and edited, the check, and the session's saves. Everything it asks for comes from
// the server that served it; chunks are named by number only.
"use strict";

const studio = {
  pair: null,      // the server's /api/pair
  rows: [],        // what the list shows: {section} or {chunk} entries, filtered
  chosen: -1,      // the chosen chunk's number
  candidate: null, // the upload waiting to be heard and saved
  textCandidate: null,
  checkTimer: 0,
};

const RowHeight = 24;
const $ = (id) => document.getElementById(id);

function say(text, isError) {
  const box = $("message");
  box.textContent = text;
  box.className = isError ? "error" : "";
}

// One request to the server; a 409 (the pair changed on disk) reloads the pair.
async function api(method, url, body, type) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.body = body;
    options.headers["Content-Type"] = type || "application/json";
  }
  const response = await fetch(url, options);
  const isJson = (response.headers.get("Content-Type") || "").startsWith("application/json");
  const answer = isJson ? await response.json() : await response.text();
  if (response.ok) return answer;
  const error = new Error(isJson && answer.error ? answer.error : "the server answered " + response.status);
  error.status = response.status;
  if (answer && answer.reload) {
    await load();
    error.reloaded = true;
  }
  throw error;
}

function kindName(chunk) {
  return studio.pair.kind_names[chunk.kind] || chunk.kind;
}

function chunkLabel(chunk) {
  return chunk.name ? chunk.name : "chunk " + chunk.number;
}

function findingsOf(chunk) {
  return chunk.findings.map((k) => studio.pair.findings[k]);
}

function badges(findings) {
  const counts = {};
  for (const finding of findings) counts[finding.severity] = (counts[finding.severity] || 0) + 1;
  return ["error", "warning", "note"].filter((s) => counts[s]).map((s) => ({ severity: s, count: counts[s] }));
}

function matches(chunk, filter) {
  if (!filter) return true;
  const words = [String(chunk.number), chunk.name || "", chunk.kind, kindName(chunk)].join(" ").toLowerCase();
  return words.includes(filter);
}

// The list's entries: a heading where each section starts, then its chunks.
function buildRows() {
  const filter = $("filter").value.trim().toLowerCase();
  const rows = [];
  let section = undefined;
  for (const chunk of studio.pair.chunks) {
    if (!matches(chunk, filter)) continue;
    if (chunk.section !== section) {
      section = chunk.section;
      if (section !== null) rows.push({ section });
    }
    rows.push({ chunk });
  }
  studio.rows = rows;
  $("list-space").style.height = rows.length * RowHeight + "px";
  const shown = rows.filter((r) => r.chunk).length;
  $("list-count").textContent = shown + " of " + studio.pair.chunks.length + " chunks";
  drawRows();
}

function rowElement(entry, index) {
  const row = document.createElement("div");
  row.style.top = index * RowHeight + "px";
  if (entry.chunk === undefined) {
    row.className = "row section";
    row.textContent = "section " + entry.section + ": " + studio.pair.section_names[entry.section - 1];
    return row;
  }
  const chunk = entry.chunk;
  row.className = "row" + (chunk.number === studio.chosen ? " chosen" : "");
  row.dataset.chunk = chunk.number;
  row.setAttribute("role", "option");
  const cells = [String(chunk.number), chunk.name || "", kindName(chunk), String(chunk.size),
                 chunk.seconds > 0 ? chunk.seconds.toFixed(2) + " s" : ""];
  cells.forEach((text, i) => {
    const cell = document.createElement("span");
    cell.textContent = text;
    if (i === 2) cell.className = "kind-" + chunk.kind;
    row.appendChild(cell);
  });
  const marks = document.createElement("span");
  const findings = findingsOf(chunk);
  for (const badge of badges(findings)) {
    const mark = document.createElement("span");
    mark.className = "badge " + badge.severity;
    mark.textContent = badge.count + " " + badge.severity + (badge.count > 1 ? "s" : "");
    marks.appendChild(mark);
  }
  marks.title = findings.map((f) => f.message).join("\n");
  row.appendChild(marks);
  return row;
}

// Only the rows in sight, and a few beyond, are in the document.
function drawRows() {
  const list = $("list");
  const space = $("list-space");
  const first = Math.max(0, Math.floor(list.scrollTop / RowHeight) - 10);
  const last = Math.min(studio.rows.length, first + Math.ceil(list.clientHeight / RowHeight) + 20);
  space.replaceChildren();
  for (let i = first; i < last; ++i) space.appendChild(rowElement(studio.rows[i], i));
}

function chunkRowIndex(number) {
  return studio.rows.findIndex((r) => r.chunk && r.chunk.number === number);
}

function scrollToChunk(number) {
  const index = chunkRowIndex(number);
  if (index < 0) return;
  const list = $("list");
  const top = index * RowHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (top + RowHeight > list.scrollTop + list.clientHeight) list.scrollTop = top + RowHeight - list.clientHeight;
  drawRows();
}

function hearingQuery() {
  return "emulator=" + encodeURIComponent($("emulator").value) + "&loops=" + encodeURIComponent($("loops").value || "1");
}

function playable(chunk) {
  return chunk.kind === "music" || chunk.kind === "adlib" || chunk.kind === "pc_speaker";
}

function setLink(id, url) {
  const link = $(id);
  if (url) {
    link.href = url;
    link.className = "";
  } else {
    link.removeAttribute("href");
    link.className = "off";
  }
}

async function choose(number) {
  const chunk = studio.pair.chunks[number];
  if (!chunk) return;
  studio.chosen = number;
  studio.candidate = null;
  studio.textCandidate = null;
  $("candidate-box").hidden = true;
  scrollToChunk(number);
  $("detail-title").textContent = chunkLabel(chunk) + " (" + kindName(chunk) + ", " + chunk.size + " bytes)";
  const canPlay = playable(chunk);
  $("play").disabled = !canPlay;
  $("stop").disabled = !canPlay;
  const v = "&v=" + studio.pair.fingerprint;
  setLink("download-raw", "/api/chunk/raw?chunk=" + number);
  setLink("download-wav", canPlay ? "/api/chunk/wav?chunk=" + number + "&download=1&" + hearingQuery() : null);
  const sound = chunk.kind === "adlib" || chunk.kind === "pc_speaker";
  setLink("download-text", sound ? "/api/chunk/text?chunk=" + number : null);
  $("picture").src = canPlay ? "/api/chunk/svg?chunk=" + number + v : "";
  $("picture").hidden = !canPlay;
  $("editor-box").hidden = !sound;
  if (sound) {
    const text = await api("GET", "/api/chunk/text?chunk=" + number);
    if (studio.chosen !== number) return;
    $("editor").value = text;
    showLineNumbers([]);
    $("editor-errors").replaceChildren();
  }
}

function play(url) {
  const player = $("player");
  player.src = url;
  player.play().catch((error) => say("cannot play: " + error.message, true));
}

function stop() {
  const player = $("player");
  player.pause();
  player.currentTime = 0;
}

// The picture's time axis, as show draws it: the chunk's time from x = 70 to 1130 of a
// width of 1200, then 50 more for what rings past the end.
const Picture = { width: 1200, left: 70, plot: 1060, carry: 50 };

// Where the play head stands for a time into the sound: music loops, the picture
// shows one pass.
function playHeadX(seconds) {
  const chunk = studio.pair.chunks[studio.chosen];
  const length = studio.candidate ? studio.candidate.seconds : chunk ? chunk.seconds : 0;
  if (!(length > 0)) return Picture.left;
  const loops = Math.max(1, Number($("loops").value) || 1);
  let into = seconds;
  if (into < length * loops) into = into % length;
  else into = length + Math.min(into - length * loops, length * Picture.carry / Picture.plot);
  return Picture.left + (into / length) * Picture.plot;
}

// The play head crosses the picture as the sound goes.
function followPlayHead() {
  const player = $("player");
  const head = $("play-head");
  if (!player.paused && player.duration > 0 && studio.pair) {
    head.style.display = "block";
    head.style.left = (playHeadX(player.currentTime) / Picture.width) * $("picture").clientWidth + "px";
  } else if (player.paused && player.currentTime === 0) {
    head.style.display = "none";
  }
  requestAnimationFrame(followPlayHead);
}

function showLineNumbers(errors) {
  const lines = $("editor").value.split("\n").length;
  const bad = new Set(errors.map((e) => e.line));
  const numbers = $("editor-lines");
  numbers.replaceChildren();
  for (let i = 1; i <= lines; ++i) {
    const line = document.createElement("span");
    line.textContent = i + "\n";
    if (bad.has(i)) line.className = "bad";
    numbers.appendChild(line);
  }
}

async function checkText() {
  const answer = await api("POST", "/api/text/check", JSON.stringify({ text: $("editor").value }));
  const list = $("editor-errors");
  list.replaceChildren();
  for (const error of answer.errors) {
    const item = document.createElement("li");
    item.textContent = (error.line ? "line " + error.line + ": " : "") + error.message;
    list.appendChild(item);
  }
  showLineNumbers(answer.errors);
  return answer.errors.length === 0;
}

async function textCandidate() {
  const text = $("editor").value;
  if (studio.textCandidate && studio.textCandidate.text === text) return studio.textCandidate.answer;
  const answer = await api("POST", "/api/candidate?chunk=" + studio.chosen + "&format=text", text, "text/plain");
  studio.textCandidate = { text, answer };
  return answer;
}

async function save(candidate) {
  const answer = await api("POST", "/api/save", JSON.stringify({ id: candidate.id, fingerprint: studio.pair.fingerprint }));
  const chosen = studio.chosen;
  await load();
  await choose(chosen);
  say("saved: " + answer.saved);
}

function showCandidate(answer) {
  studio.candidate = answer;
  $("candidate-box").hidden = false;
  $("candidate-title").textContent = "dropped: " + answer.what + " (" + answer.size + " bytes, " + answer.seconds.toFixed(2) + " s)";
  const list = $("candidate-findings");
  list.replaceChildren();
  for (const finding of answer.findings) {
    const item = document.createElement("li");
    item.textContent = finding.severity + ": " + finding.message;
    list.appendChild(item);
  }
  $("picture").src = "/api/candidate/svg?id=" + answer.id;
  $("picture").hidden = false;
}

function formatOf(name) {
  const lower = name.toLowerCase();
  if (lower.endsWith(".mid") || lower.endsWith(".midi")) return "mid";
  if (lower.endsWith(".mus")) return "mus";
  return "text";
}

async function dropped(number, file) {
  await choose(number);
  const base = file.name.replace(/\.[^.]*$/, "");
  const url = "/api/candidate?chunk=" + number + "&format=" + formatOf(file.name) + "&name=" + encodeURIComponent(base);
  const answer = await api("POST", url, await file.arrayBuffer(), "application/octet-stream");
  showCandidate(answer);
  say("dropped " + file.name + " on " + chunkLabel(studio.pair.chunks[number]) + ": hear it, then save it");
}

function showFindings() {
  const list = $("findings");
  list.replaceChildren();
  for (const finding of studio.pair.findings) {
    const item = document.createElement("li");
    const mark = document.createElement("span");
    mark.className = "badge " + finding.severity;
    mark.textContent = finding.severity;
    item.appendChild(mark);
    const where = finding.chunk === null ? "the pair" : chunkLabel(studio.pair.chunks[finding.chunk]);
    item.appendChild(document.createTextNode(where + ": " + finding.message));
    if (finding.chunk !== null) item.addEventListener("click", () => guard(choose(finding.chunk)));
    list.appendChild(item);
  }
  if (studio.pair.findings.length === 0) list.textContent = "no findings";
}

function showHistory() {
  const list = $("history");
  list.replaceChildren();
  for (const record of studio.pair.history) {
    const item = document.createElement("li");
    item.textContent = record.what;
    list.appendChild(item);
  }
  $("undo").disabled = studio.pair.history.length === 0;
}

async function load() {
  studio.pair = await api("GET", "/api/pair");
  $("pair-name").textContent = studio.pair.header + " / " + studio.pair.data +
    (studio.pair.layout ? " (" + studio.pair.layout + ")" : "");
  const emulator = $("emulator");
  if (emulator.options.length === 0)
    for (const name of studio.pair.emulators) emulator.appendChild(new Option(name, name));
  buildRows();
  showFindings();
  showHistory();
  document.body.dataset.fingerprint = studio.pair.fingerprint;
}

// A failed request is said in the message line; the page goes on.
function guard(promise) {
  promise.catch((error) => say(error.message, true));
}

function moveChoice(step) {
  const chunks = studio.rows.filter((r) => r.chunk).map((r) => r.chunk.number);
  if (chunks.length === 0) return;
  const at = chunks.indexOf(studio.chosen);
  const next = at < 0 ? chunks[0] : chunks[Math.min(chunks.length - 1, Math.max(0, at + step))];
  guard(choose(next));
}

function typing(target) {
  return target.tagName === "TEXTAREA" || target.tagName === "INPUT" || target.tagName === "SELECT";
}

function start() {
  const list = $("list");
  list.addEventListener("scroll", drawRows);
  window.addEventListener("resize", drawRows);
  list.addEventListener("click", (event) => {
    const row = event.target.closest(".row[data-chunk]");
    if (row) guard(choose(Number(row.dataset.chunk)));
  });
  list.addEventListener("dblclick", () => $("play").click());
  list.addEventListener("dragover", (event) => {
    const row = event.target.closest(".row[data-chunk]");
    if (!row) return;
    event.preventDefault();
    for (const other of list.querySelectorAll(".drop")) other.classList.remove("drop");
    row.classList.add("drop");
  });
  list.addEventListener("drop", (event) => {
    const row = event.target.closest(".row[data-chunk]");
    event.preventDefault();
    for (const other of list.querySelectorAll(".drop")) other.classList.remove("drop");
    if (row && event.dataTransfer.files.length > 0) guard(dropped(Number(row.dataset.chunk), event.dataTransfer.files[0]));
  });
  document.addEventListener("keydown", (event) => {
    if (typing(event.target)) return;
    if (event.key === "ArrowDown") moveChoice(1);
    else if (event.key === "ArrowUp") moveChoice(-1);
    else if (event.key === "Enter") $("play").click();
    else if (event.key === " ") stop();
    else return;
    event.preventDefault();
  });
  $("filter").addEventListener("input", () => {
    $("list").scrollTop = 0;
    buildRows();
  });
  $("play").addEventListener("click", () => {
    if (studio.chosen >= 0 && playable(studio.pair.chunks[studio.chosen]))
      play("/api/chunk/wav?chunk=" + studio.chosen + "&" + hearingQuery());
  });
  $("stop").addEventListener("click", stop);
  $("editor").addEventListener("input", () => {
    studio.textCandidate = null;
    showLineNumbers([]);
    clearTimeout(studio.checkTimer);
    studio.checkTimer = setTimeout(() => guard(checkText()), 250);
  });
  $("editor").addEventListener("scroll", () => { $("editor-lines").scrollTop = $("editor").scrollTop; });
  $("hear").addEventListener("click", () => guard((async () => {
    if (!(await checkText())) return say("the text has errors: see its lines", true);
    const answer = await textCandidate();
    play("/api/candidate/wav?id=" + answer.id + "&" + hearingQuery());
  })()));
  $("save").addEventListener("click", () => guard((async () => {
    if (!(await checkText())) return say("the text has errors: nothing saved", true);
    await save(await textCandidate());
  })()));
  $("candidate-hear").addEventListener("click", () => {
    if (studio.candidate) play("/api/candidate/wav?id=" + studio.candidate.id + "&" + hearingQuery());
  });
  $("candidate-save").addEventListener("click", () => { if (studio.candidate) guard(save(studio.candidate)); });
  $("candidate-drop").addEventListener("click", () => guard(choose(studio.chosen)));
  $("undo").addEventListener("click", () => guard((async () => {
    const answer = await api("POST", "/api/undo", JSON.stringify({ fingerprint: studio.pair.fingerprint }));
    const chosen = studio.chosen;
    await load();
    if (chosen >= 0) await choose(chosen);
    say("undone: " + answer.undone);
  })()));
  requestAnimationFrame(followPlayHead);
  guard(load().then(() => {
    document.body.dataset.ready = "1";
    document.body.dataset.readyAt = String(performance.now());  // for the benchmarks
  }));
}

start();
