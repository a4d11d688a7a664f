# Fills the rendering resource bundle: -DRESOURCES (our own files), -DNODE_MODULES (the
# pinned web assets), -DBUNDLE (the bundle folder to fill). Every file the bundle promises
# must be there: a missing one stops the build instead of shipping a page without it.
set(out ${BUNDLE}/Resources)
file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${out}/katex/fonts)

function(require source)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "渲染资源包缺少 ${source}：我们自己的资源应在 Resources/ 中，网页资源请先运行 scripts/setup.sh（npm ci）。")
    endif()
endfunction()

function(copy_required source destination)
    require(${source})
    file(COPY_FILE ${source} ${destination})
endfunction()

foreach(own IN ITEMS reader.css reader.js editor.js)
    require(${RESOURCES}/${own})
endforeach()

# Our own files, except the reader style sheet, which is composed below.
file(GLOB_RECURSE own RELATIVE ${RESOURCES} ${RESOURCES}/*)
foreach(file IN LISTS own)
    if(NOT file STREQUAL "reader.css")
        get_filename_component(folder ${out}/${file} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(COPY_FILE ${RESOURCES}/${file} ${out}/${file})
    endif()
endforeach()

# The reader style sheet carries the code colours of both appearances, so that a
# standalone page needs no second style sheet.
file(READ ${RESOURCES}/reader.css stylesheet)
set(hljs ${NODE_MODULES}/@highlightjs/cdn-assets/styles)
require(${hljs}/github.min.css)
require(${hljs}/github-dark.min.css)
file(READ ${hljs}/github.min.css light)
file(READ ${hljs}/github-dark.min.css dark)
string(APPEND stylesheet "\n/* Code colours */\n${light}\n@media (prefers-color-scheme: dark) {\n${dark}\n}\n")
file(WRITE ${out}/reader.css "${stylesheet}")

copy_required(${NODE_MODULES}/@highlightjs/cdn-assets/highlight.min.js ${out}/highlight.min.js)
copy_required(${NODE_MODULES}/mermaid/dist/mermaid.min.js ${out}/mermaid.min.js)
copy_required(${NODE_MODULES}/katex/dist/katex.min.js ${out}/katex/katex.min.js)
copy_required(${NODE_MODULES}/katex/dist/katex.min.css ${out}/katex/katex.min.css)
# Only the woff2 fonts: the page is served nothing else.
file(GLOB fonts ${NODE_MODULES}/katex/dist/fonts/*.woff2)
if(NOT fonts)
    message(FATAL_ERROR "渲染资源包缺少 KaTeX 的 woff2 字体：请先运行 scripts/setup.sh（npm ci）。")
endif()
foreach(font IN LISTS fonts)
    get_filename_component(name ${font} NAME)
    file(COPY_FILE ${font} ${out}/katex/fonts/${name})
endforeach()
