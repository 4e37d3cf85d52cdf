# Files built into the binary: the service's own browser files (static/), the
# browser libraries installed by npm (node_modules/), the editor bundle that
# esbuild makes from web/<page>/entry.js, and the page templates.
#
# The bytes are pulled in by the assembler's .incbin from a generated .S file,
# so megabytes cost no C++ compile time; a generated C++ file lists them as
# {path, begin, end} in ascending byte order of the path.

set(VORN_NODE_MODULES ${PROJECT_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${VORN_NODE_MODULES}/.package-lock.json)
  message(FATAL_ERROR
    "node_modules/ is missing or incomplete: run scripts/setup first "
    "(it installs the browser libraries pinned in package-lock.json with npm ci).")
endif()
find_program(VORN_NODE_EXECUTABLE node)
if(NOT VORN_NODE_EXECUTABLE)
  message(FATAL_ERROR "node is not installed: run scripts/setup first.")
endif()

enable_language(ASM)

set(VORN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(VORN_LICENSES_DIR ${PROJECT_BINARY_DIR}/licenses)
file(MAKE_DIRECTORY ${VORN_GENERATED_DIR} ${VORN_LICENSES_DIR})

# Served path = file inside node_modules/, each byte for byte as published.
set(VORN_NPM_FILES
  "css/bootstrap-icons.min.css=bootstrap-icons/font/bootstrap-icons.min.css"
  "css/bootstrap.min.css=bootstrap/dist/css/bootstrap.min.css"
  "css/fonts/bootstrap-icons.woff=bootstrap-icons/font/fonts/bootstrap-icons.woff"
  "css/fonts/bootstrap-icons.woff2=bootstrap-icons/font/fonts/bootstrap-icons.woff2"
  "css/github-dark.min.css=@highlightjs/cdn-assets/styles/github-dark.min.css"
  "css/github.min.css=@highlightjs/cdn-assets/styles/github.min.css"
  "css/unpoly.min.css=unpoly/unpoly.min.css"
  "js/bootstrap.bundle.min.js=bootstrap/dist/js/bootstrap.bundle.min.js"
  "js/highlight.min.js=@highlightjs/cdn-assets/highlight.min.js"
  "js/marked.min.js=marked/marked.min.js"
  "js/mermaid.min.js=mermaid/dist/mermaid.min.js"
  "js/purify.min.js=dompurify/dist/purify.min.js"
  "js/unpoly.min.js=unpoly/unpoly.min.js"
  "js/vendor/livekit-client.min.js=livekit-client/dist/livekit-client.umd.js")
# Packages whose licence texts ship beside the build.
set(VORN_NPM_PACKAGES bootstrap bootstrap-icons @highlightjs/cdn-assets marked dompurify mermaid unpoly livekit-client
  emojibase-data)

# Browser bundles made in the build tree with esbuild: the vendored editor
# (minified, global CollabEditor) and the service's own page scripts, each an
# ES module tree under web/<page>/ bundled into one plain script.
set(VORN_BUNDLE_PATHS "")
function(vorn_add_bundle served entry_dir)
  cmake_parse_arguments(PARSE_ARGV 2 bundle "MINIFY" "GLOBAL" "")
  string(REPLACE "/" "-" flat ${served})
  set(out ${VORN_GENERATED_DIR}/bundles/${served})
  set(licences ${VORN_LICENSES_DIR}/bundle-${flat}.txt)
  set(flags "")
  if(bundle_GLOBAL)
    list(APPEND flags --global ${bundle_GLOBAL})
  endif()
  if(bundle_MINIFY)
    list(APPEND flags --minify)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/${entry_dir}/*.js ${PROJECT_SOURCE_DIR}/web/${entry_dir}/*.mjs)
  list(FILTER sources EXCLUDE REGEX "\\.test\\.m?js$")
  add_custom_command(
    OUTPUT ${out} ${licences}
    COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/build-web-bundle.mjs
            ${PROJECT_SOURCE_DIR}/web/${entry_dir}/entry.js ${out} ${licences} ${flags}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/tools/build-web-bundle.mjs ${VORN_NODE_MODULES}/.package-lock.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Bundling ${served} from web/${entry_dir}/ with esbuild"
    VERBATIM)
  set(VORN_BUNDLE_PATHS ${VORN_BUNDLE_PATHS} ${served} PARENT_SCOPE)
  set("VORN_BUNDLE_OUTPUT_${served}" ${out} PARENT_SCOPE)
endfunction()

vorn_add_bundle(js/vendor/collab-editor.min.js collab-editor GLOBAL CollabEditor MINIFY)
vorn_add_bundle(js/chat-app.js chat)
vorn_add_bundle(js/connection-status.js connection-status)
vorn_add_bundle(js/chat-worker.js chat-worker)
vorn_add_bundle(js/markdown-worker.js markdown-worker)
vorn_add_bundle(js/dashboard.js dashboard)
vorn_add_bundle(js/canvas.js canvas)
vorn_add_bundle(js/huddle.js huddle)

# css/chat.css, the chat page's inline style sheet scoped for hosts that embed
# the client, is made from the page's template so the two cannot drift apart.
set(VORN_CHAT_CSS ${VORN_GENERATED_DIR}/styles/css/chat.css)
add_custom_command(
  OUTPUT ${VORN_CHAT_CSS}
  COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/scope-css.mjs
          ${PROJECT_SOURCE_DIR}/templates/chat.html ${VORN_CHAT_CSS}
  DEPENDS ${PROJECT_SOURCE_DIR}/templates/chat.html ${PROJECT_SOURCE_DIR}/tools/scope-css.mjs
  COMMENT "Scoping css/chat.css from the chat page's style sheet"
  VERBATIM)
list(APPEND VORN_BUNDLE_PATHS css/chat.css)
set("VORN_BUNDLE_OUTPUT_css/chat.css" ${VORN_CHAT_CSS})

# js/emoji-data.js, the chat's emoji names and keywords, made from the
# emojibase-data package; the chat page loads it when it first needs them.
set(VORN_EMOJI_DATA ${VORN_GENERATED_DIR}/emoji/js/emoji-data.js)
add_custom_command(
  OUTPUT ${VORN_EMOJI_DATA}
  COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/emoji-table.mjs ${VORN_EMOJI_DATA}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/emoji-table.mjs ${VORN_NODE_MODULES}/.package-lock.json
  COMMENT "Making js/emoji-data.js from emojibase-data"
  VERBATIM)
list(APPEND VORN_BUNDLE_PATHS js/emoji-data.js)
set("VORN_BUNDLE_OUTPUT_js/emoji-data.js" ${VORN_EMOJI_DATA})

# A page's inline script, bundled from an entry under web/<page>/ with what it
# imports there and from web/shared/, and put into the page's template at the
# marker <script data-inline></script>: the editor page's whole script, and on
# the other pages the head script that sets the theme before first paint.
file(MAKE_DIRECTORY ${VORN_GENERATED_DIR}/templates ${VORN_GENERATED_DIR}/page-scripts)
set(VORN_INLINED_TEMPLATES "")
function(vorn_inline_page_script page entry)
  set(script ${VORN_GENERATED_DIR}/page-scripts/${page}.js)
  set(licences ${VORN_LICENSES_DIR}/page-${page}.txt)
  set(out ${VORN_GENERATED_DIR}/templates/${page}.html)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/${page}/*.js ${PROJECT_SOURCE_DIR}/web/shared/*.js)
  list(FILTER sources EXCLUDE REGEX "\\.test\\.m?js$")
  add_custom_command(
    OUTPUT ${script} ${licences}
    COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/build-web-bundle.mjs
            ${PROJECT_SOURCE_DIR}/web/${page}/${entry} ${script} ${licences}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/tools/build-web-bundle.mjs ${VORN_NODE_MODULES}/.package-lock.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Bundling the ${page} page's inline script from web/${page}/${entry} with esbuild"
    VERBATIM)
  # Then its inline event handlers move into one script (page-handlers.mjs),
  # so that the page's policy allows scripts by hash alone.
  set(inlined ${VORN_GENERATED_DIR}/templates/${page}.inlined.html)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/inline-page-script.mjs
            ${PROJECT_SOURCE_DIR}/templates/${page}.html ${script} ${inlined}
    COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/page-handlers.mjs ${inlined} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/templates/${page}.html ${script} ${PROJECT_SOURCE_DIR}/tools/inline-page-script.mjs
            ${PROJECT_SOURCE_DIR}/tools/page-handlers.mjs
    COMMENT "Putting the ${page} page's inline script and handlers into its template"
    VERBATIM)
  set(VORN_TEMPLATE_SOURCE_${page} ${out} PARENT_SCOPE)
  set(VORN_INLINED_TEMPLATES ${VORN_INLINED_TEMPLATES} ${out} PARENT_SCOPE)
endfunction()

vorn_inline_page_script(editor entry.js)
vorn_inline_page_script(chat head/entry.js)
vorn_inline_page_script(dashboard head/entry.js)
vorn_inline_page_script(canvas head/entry.js)

# Collect every served path with its source file.
set(VORN_ASSET_PATHS "")
set(VORN_ASSET_INPUTS "")
function(vorn_add_asset served source)
  if(DEFINED "VORN_ASSET_SOURCE_${served}")
    message(FATAL_ERROR "Two embedded files would be served as ${served}")
  endif()
  if(served MATCHES "[\"\\\\]" OR source MATCHES "[\"\\\\]")
    message(FATAL_ERROR "Embedded file paths may hold no double quote or backslash: ${served} from ${source}")
  endif()
  set("VORN_ASSET_SOURCE_${served}" ${source} PARENT_SCOPE)
  set(VORN_ASSET_PATHS ${VORN_ASSET_PATHS} ${served} PARENT_SCOPE)
  set(VORN_ASSET_INPUTS ${VORN_ASSET_INPUTS} ${source} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE VORN_STATIC_FILES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/static
     ${PROJECT_SOURCE_DIR}/static/*)
# Only what the pages load: dot files (.gitignore and the like) stay in the source tree.
list(FILTER VORN_STATIC_FILES EXCLUDE REGEX "(^|/)\\.")
foreach(served IN LISTS VORN_STATIC_FILES)
  vorn_add_asset(${served} ${PROJECT_SOURCE_DIR}/static/${served})
endforeach()
foreach(mapping IN LISTS VORN_NPM_FILES)
  string(FIND "${mapping}" "=" at)
  string(SUBSTRING "${mapping}" 0 ${at} served)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${mapping}" ${from} -1 source)
  if(NOT EXISTS ${VORN_NODE_MODULES}/${source})
    message(FATAL_ERROR "node_modules/${source} is missing: run scripts/setup to install the locked npm packages.")
  endif()
  vorn_add_asset(${served} ${VORN_NODE_MODULES}/${source})
endforeach()
# The media server's browser library, as Debian's libjs-janus-gateway ships
# it (its licence is in the file); js/huddle.js loads it on the first join.
set(VORN_JANUS_JS /usr/share/javascript/janus-gateway/janus.js CACHE FILEPATH "janus.js of libjs-janus-gateway")
if(NOT EXISTS ${VORN_JANUS_JS})
  message(FATAL_ERROR "${VORN_JANUS_JS} is missing: run scripts/setup (it installs libjs-janus-gateway).")
endif()
vorn_add_asset(js/vendor/janus.js ${VORN_JANUS_JS})
set(VORN_JANUS_JS_COPYRIGHT /usr/share/doc/libjs-janus-gateway/copyright)
if(EXISTS ${VORN_JANUS_JS_COPYRIGHT})
  configure_file(${VORN_JANUS_JS_COPYRIGHT} ${VORN_LICENSES_DIR}/janus-gateway.txt COPYONLY)
endif()
set(VORN_BUNDLE_OUTPUTS "")
foreach(served IN LISTS VORN_BUNDLE_PATHS)
  vorn_add_asset(${served} ${VORN_BUNDLE_OUTPUT_${served}})
  list(APPEND VORN_BUNDLE_OUTPUTS ${VORN_BUNDLE_OUTPUT_${served}})
endforeach()
list(APPEND VORN_BUNDLE_OUTPUTS ${VORN_INLINED_TEMPLATES})
list(SORT VORN_ASSET_PATHS)  # plain string order: ascending bytes

set(VORN_TEMPLATE_NAMES chat editor dashboard canvas)

# The assembler source: one begin/end symbol pair around each file.
set(asm "/* Generated by cmake/assets.cmake from static/, node_modules/ and templates/. */\n")
string(APPEND asm "    .section .rodata.vorn_embedded,\"a\"\n")
set(externs "")
set(entries "")
set(index 0)
macro(vorn_embed symbol source)
  string(APPEND asm "    .balign 16\n    .globl ${symbol}_begin\n    .hidden ${symbol}_begin\n${symbol}_begin:\n")
  string(APPEND asm "    .incbin \"${source}\"\n")
  string(APPEND asm "    .globl ${symbol}_end\n    .hidden ${symbol}_end\n${symbol}_end:\n")
  string(APPEND externs "extern const char ${symbol}_begin[];\nextern const char ${symbol}_end[];\n")
endmacro()
foreach(served IN LISTS VORN_ASSET_PATHS)
  vorn_embed(vorn_static_${index} "${VORN_ASSET_SOURCE_${served}}")
  string(APPEND entries "    {\"${served}\", vorn_static_${index}_begin, vorn_static_${index}_end},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(templates "")
foreach(name IN LISTS VORN_TEMPLATE_NAMES)
  set(source ${PROJECT_SOURCE_DIR}/templates/${name}.html)
  if(DEFINED VORN_TEMPLATE_SOURCE_${name})
    set(source ${VORN_TEMPLATE_SOURCE_${name}})  # built from the template in templates/
  endif()
  vorn_embed(vorn_template_${name} ${source})
  list(APPEND VORN_ASSET_INPUTS ${source})
  string(APPEND templates "    {\"${name}\", vorn_template_${name}_begin, vorn_template_${name}_end},\n")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")

# Rewrites a generated file only when its text changes, so builds stay incremental.
function(vorn_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

vorn_write_if_changed(${VORN_GENERATED_DIR}/embedded_files.S "${asm}")
vorn_write_if_changed(${VORN_GENERATED_DIR}/embedded_table.cpp
"// Generated by cmake/assets.cmake: the embedded files in ascending byte order of their path.
#include \"embedded_files.hpp\"

#include <algorithm>

extern \"C\" {
${externs}}

namespace vorn::embedded {

namespace {
constexpr EmbeddedFile kStaticFiles[] = {
${entries}};
static_assert(std::ranges::is_sorted(kStaticFiles, {}, &EmbeddedFile::path));

constexpr EmbeddedFile kTemplates[] = {
${templates}};
}  // namespace

std::span<const EmbeddedFile> static_files() { return kStaticFiles; }
std::span<const EmbeddedFile> templates() { return kTemplates; }

}  // namespace vorn::embedded
")

# The bytes live in their own object library: no precompiled header and no
# compiler launcher, whose cache would not see a changed .incbin input.
add_library(vorn_embedded_files OBJECT ${VORN_GENERATED_DIR}/embedded_files.S ${VORN_BUNDLE_OUTPUTS})
set_source_files_properties(${VORN_GENERATED_DIR}/embedded_files.S PROPERTIES OBJECT_DEPENDS "${VORN_ASSET_INPUTS}")

list(APPEND VORN_GENERATED_SOURCES $<TARGET_OBJECTS:vorn_embedded_files> ${VORN_GENERATED_DIR}/embedded_table.cpp)

# The hashes of each built page's inline scripts, for its Content-Security-Policy.
set(VORN_PAGE_SCRIPT_HASHES ${VORN_GENERATED_DIR}/page_script_hashes.cpp)
set(page_pairs "")
set(page_files "")
foreach(name IN LISTS VORN_TEMPLATE_NAMES)
  list(APPEND page_pairs "${name}=${VORN_TEMPLATE_SOURCE_${name}}")
  list(APPEND page_files ${VORN_TEMPLATE_SOURCE_${name}})
endforeach()
add_custom_command(
  OUTPUT ${VORN_PAGE_SCRIPT_HASHES}
  COMMAND ${VORN_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/page-script-hashes.mjs ${VORN_PAGE_SCRIPT_HASHES} ${page_pairs}
  DEPENDS ${page_files} ${PROJECT_SOURCE_DIR}/tools/page-script-hashes.mjs
  COMMENT "Hashing the pages' inline scripts for their Content-Security-Policy"
  VERBATIM)
list(APPEND VORN_GENERATED_SOURCES ${VORN_PAGE_SCRIPT_HASHES})

# Licence texts of the served libraries, beside the build.
foreach(package IN LISTS VORN_NPM_PACKAGES)
  file(GLOB licence LIST_DIRECTORIES false ${VORN_NODE_MODULES}/${package}/LICEN[CS]E*)
  if(NOT licence)
    message(FATAL_ERROR "node_modules/${package} ships no licence file")
  endif()
  list(GET licence 0 licence)
  string(REPLACE "/" "-" flat ${package})
  string(REPLACE "@" "" flat ${flat})
  configure_file(${licence} ${VORN_LICENSES_DIR}/${flat}.txt COPYONLY)
endforeach()
