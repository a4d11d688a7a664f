#!/usr/bin/env bash
# Builds the libFuzzer target of the HTML import path (decode, parse, read, write, and a
# safety check of the Markdown) with clang 14, AddressSanitizer and UBSan, then runs it.
# Usage: scripts/fuzz-html.sh [seconds]   (default 60). Findings land in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-packages.sh clang-14 libfuzzer-14-dev libicu-dev libplist-dev libcmark-gfm-dev \
    libcmark-gfm-extensions-dev

out=build-fuzz
mkdir -p "$out/objects" "$out/corpus" "$out/findings"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -IQuilletKit -Itests $(pkg-config --cflags icu-uc libplist-2.0 libcmark-gfm))
# The HTML path alone: the model, the writer, the HTML reader and the address type, with the
# platform helpers they call. The other readers need libraries this build does not link.
import=QuilletKit/DocumentImport
sources=(QuilletKit/Platform/Unicode.cpp QuilletKit/Platform/Base64.cpp
         $import/ImportedDocument.cpp $import/ImportError.cpp $import/HTMLInline.cpp $import/MarkdownWriter*.cpp
         $import/HTML/*.cpp $import/Web/Url.cpp tests/fuzz/HTMLFuzzTarget.cpp)
printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c \
    'clang++-14 "$@" -c {} -o '"$out"'/objects/$(echo {} | tr / _).o' sh "${flags[@]}"
objects=()
for source in "${sources[@]}"; do objects+=("$out/objects/$(echo "$source" | tr / _).o"); done
clang++-14 -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$out/html_fuzz" \
    $(pkg-config --libs icu-uc icu-i18n libplist-2.0 libcmark-gfm) -lcmark-gfm-extensions

# Seeds: the shapes the reader cares about.
seed() { printf '%s' "$2" > "$out/corpus/$1"; }
seed page '<html><head><meta charset="utf-8"><title>t</title></head><body><article><h1>标题</h1><p>a <b>b</b> <a href="x.html">c</a></p></article></body></html>'
seed lists '<ul><li><input type=checkbox checked> done<li>b<ul><li>c</ul></ul><ol start=3><li>x</ol>'
seed table '<table><caption>c</caption><thead><tr><th>h<tbody><tr><td colspan=2>a<td rowspan=0>b</table>'
seed code '<pre class="brush: js"><code class="language-ruby">puts 1<br>x</code></pre><math><annotation encoding="application/x-tex">x^2</annotation></math>'
seed images '<img src="a.png" data-src="b.png" srcset="c.png 1x, d.png 2x"><noscript><img src="e.png"></noscript><img src="data:image/png;base64,iVBORw0KGgo=">'
seed styles '<span style="font-weight:700;background:yellow;text-decoration:underline">x</span><sup class=footnote-ref>1</sup>'
seed broken '<p>a<!-- x --><![CDATA[y]]><script>if(a<b)</script><div/>&amp;&#0;&#xD800;<a HREF=x href=y>'

"$out/html_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -dict=tests/fuzz/html.dict -artifact_prefix="$out/findings/" -print_final_stats=1 "$out/corpus"
