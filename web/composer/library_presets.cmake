# Writes the preset library as C++ source for the composer's module, which
# has no file system: every PRESETS_DIR/*.toml by name, its text byte for
# byte (each byte escaped, so no text can end a literal early).
#   cmake -DPRESETS_DIR=DIR -DOUTPUT=FILE -P library_presets.cmake
file(GLOB files LIST_DIRECTORIES false "${PRESETS_DIR}/*.toml")
list(SORT files)
list(LENGTH files count)
set(out "// Made by web/composer/library_presets.cmake from presets/: do not edit.\n")
string(APPEND out "#include \"web/composer/library_presets.h\"\n\nconst PresetText LibraryPresetTexts[] = {\n")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  string(APPEND out "    {\"${name}\", \"\"")
  # 32 bytes a line, each as \xHH.
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 64 chunk)
    string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
    string(APPEND out "\n        \"${chunk}\"")
    math(EXPR at "${at} + 64")
  endwhile()
  string(APPEND out "},\n")
endforeach()
string(APPEND out "};\n\nconst size_t LibraryPresetCount = ${count};\n")
# Replaced only when it changes, so an unchanged library compiles nothing again.
file(WRITE "${OUTPUT}.new" "${out}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
