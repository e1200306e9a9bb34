# Turns the pinned model file table (JSON) into a header the models library
# compiles in: the table's text, decoded at run time, and an index of its
# digests that the compiler checks against the digests the code pins itself.
# Run as: cmake -DINPUT=<table.json> -DOUTPUT=<header> -P EmbedPinnedFiles.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" table)
string(JSON packages ERROR_VARIABLE fault GET "${table}" packages)
if(fault)
  message(FATAL_ERROR "${INPUT}: ${fault}")
endif()
if(table MATCHES "\\)pinned\"")
  message(FATAL_ERROR "${INPUT}: holds the text that ends the embedded string")
endif()

set(index "")
string(JSON package_count LENGTH "${packages}")
math(EXPR last_package "${package_count} - 1")
foreach(p RANGE ${last_package})
  string(JSON id GET "${packages}" ${p} id)
  string(JSON files GET "${packages}" ${p} files)
  string(JSON file_count LENGTH "${files}")
  if(file_count EQUAL 0)
    continue()
  endif()
  math(EXPR last_file "${file_count} - 1")
  foreach(f RANGE ${last_file})
    string(JSON path GET "${files}" ${f} path)
    string(JSON sha256 ERROR_VARIABLE no_sha256 GET "${files}" ${f} sha256)
    string(JSON git ERROR_VARIABLE no_git GET "${files}" ${f} gitSHA1)
    if(no_sha256)
      set(sha256 "")
    endif()
    if(no_git)
      set(git "")
    endif()
    string(APPEND index "    {\"${id}\", \"${path}\", \"${sha256}\", \"${git}\"},\n")
  endforeach()
endforeach()

set(text "// Made by the build from ${INPUT}; edit that file, not this one.
#pragma once

#include <string_view>

namespace tovira::pinnedFilesData {

inline constexpr std::string_view json = R\"pinned(${table})pinned\";

struct Digest {
    std::string_view package;
    std::string_view path;
    std::string_view sha256;
    std::string_view gitSHA1;
};

inline constexpr Digest digests[] = {
${index}};

}  // namespace tovira::pinnedFilesData
")
file(WRITE "${OUTPUT}" "${text}")
