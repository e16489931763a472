# cmake -DDIST=<frontend/dist> -DOUT=<assets_data.cpp> -P embed_assets.cmake
set(files "")
if(EXISTS ${DIST})
  file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
  list(SORT files)
endif()

function(mime_of path out)
  string(TOLOWER "${path}" p)
  set(m "application/octet-stream")
  if(p MATCHES "\\.html?$")
    set(m "text/html; charset=utf-8")
  elseif(p MATCHES "\\.css$")
    set(m "text/css; charset=utf-8")
  elseif(p MATCHES "\\.m?js$")
    set(m "text/javascript; charset=utf-8")
  elseif(p MATCHES "\\.json$")
    set(m "application/json")
  elseif(p MATCHES "\\.svg$")
    set(m "image/svg+xml")
  elseif(p MATCHES "\\.png$")
    set(m "image/png")
  elseif(p MATCHES "\\.ico$")
    set(m "image/x-icon")
  elseif(p MATCHES "\\.woff2$")
    set(m "font/woff2")
  elseif(p MATCHES "\\.wasm$")
    set(m "application/wasm")
  endif()
  set(${out} "${m}" PARENT_SCOPE)
endfunction()

set(body "// Generated from frontend/dist by cmake/embed_assets.cmake; do not edit.\n")
string(APPEND body "#include <cstddef>\n#include <string_view>\n\n#include \"base/assets.h\"\n\nnamespace dp {\nnamespace {\n\n")
set(entries "")
set(i 0)
foreach(rel ${files})
  file(READ ${DIST}/${rel} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps an empty file a valid array.
  string(APPEND body "const unsigned char a${i}[] = {\n${bytes}0};\n\n")
  mime_of(${rel} mime)
  string(APPEND entries "    {\"/${rel}\", \"${mime}\", a${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()

string(APPEND body "struct Entry {\n  const char* path;\n  const char* mime;\n  const unsigned char* data;\n  std::size_t size;\n};\n\n")
string(APPEND body "constexpr std::size_t kCount = ${i};\n")
if(i GREATER 0)
  string(APPEND body "const Entry kEntries[kCount] = {\n${entries}};\n")
else()
  string(APPEND body "const Entry* const kEntries = nullptr;\n")
endif()
string(APPEND body "
// \"/\", \"\" and \"index.html\" name the start document; a leading slash is
// optional, and a query or fragment is not part of the name.
std::string_view normalise(std::string_view p) {
  const std::size_t cut = p.find_first_of(\"?#\");
  if (cut != std::string_view::npos) p = p.substr(0, cut);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return p.empty() ? std::string_view(\"index.html\") : p;
}

}  // namespace

const Asset* findAsset(std::string_view path) {
  static const auto table = [] {
    struct Table {
      Asset items[kCount > 0 ? kCount : 1];
    } t{};
    for (std::size_t k = 0; k != kCount; ++k) {
      t.items[k] = Asset{kEntries[k].path, kEntries[k].mime,
                         std::string_view(reinterpret_cast<const char*>(kEntries[k].data), kEntries[k].size)};
    }
    return t;
  }();
  const std::string_view want = normalise(path);
  for (std::size_t k = 0; k != kCount; ++k) {
    if (table.items[k].path.substr(1) == want) return &table.items[k];
  }
  return nullptr;
}

}  // namespace dp
")
# Written only when the text changes, so an unchanged page rebuilds nothing.
set(tmp ${OUT}.tmp)
file(WRITE ${tmp} "${body}")
file(COPY_FILE ${tmp} ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${tmp})
