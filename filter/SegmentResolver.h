// Where the segment file a record names is looked for. The converter opens what this gives, and the
// engine lists it among the files a conversion reads, so both follow the one rule:
//   1. an absolute name is the file it names;
//   2. a relative name (written before records held absolute names) is taken against the directory of
//      the reference AVI that holds the record, never against the working directory;
//   3. when that file is not there, the file of the same name beside the reference is used, if there is
//      one (a reference moved together with its segment files).
// A name written on a system with drive letters and backslashes is one relative file name here.
#pragma once

#include <string>

// The path to open for recordName, a record of the reference at referencePath: the first of the names
// above that exists, else the first of them, which the caller finds missing. "" when a relative name has
// no reference to be taken against.
std::string ResolveSegmentFile(const std::string& recordName, const std::string& referencePath);
