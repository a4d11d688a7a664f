// The peer of build/bench/extract_bench: reads each page folder's source.html into a simulated
// DOM at the pages' base address and prints one JSON line per page with the extracted article
// HTML, its title and byline, and the milliseconds the parse and extraction took.
import { readFileSync } from "node:fs";
import { JSDOM, VirtualConsole } from "jsdom";
import { Readability } from "@mozilla/readability";

for (const dir of process.argv.slice(2)) {
  const html = readFileSync(`${dir}/source.html`, "utf8");
  const started = performance.now();
  const dom = new JSDOM(html, { url: "http://fakehost/test/page.html", virtualConsole: new VirtualConsole() });
  const article = new Readability(dom.window.document).parse();
  const ms = performance.now() - started;
  process.stdout.write(
    JSON.stringify({ dir, content: article?.content ?? "", title: article?.title ?? null, byline: article?.byline ?? null, ms }) + "\n",
  );
}
