#pragma once
// The submissions a grading run names: each file given, and every .ver file
// below each directory given. A student chooses what stands in a class
// directory, so what is found there is graded only when it is a file inside
// that directory; anything else becomes a row of its own that says why.

#include <string>
#include <vector>

namespace kora::grade {

struct Entry {
    std::string name;  // as the report shows it: the argument, or its path below a directory
    std::string path;  // the file to read: `name`, or inside the directory a link's target
    std::string error; // when not empty the entry is not graded: its reason
};

// The entries of `args` (files and directories), sorted by name, each once;
// `exercise` is left out of directories. In a directory, a link whose target
// lies outside it is an error that tells nothing of the target, and a link to
// nothing, a loop of links or anything but a regular file are errors
// "cannot read: REASON"; directories are not followed through links.
std::vector<Entry> submissionEntries(const std::vector<std::string>& args,
                                     const std::string& exercise);

// Whether a name ends in ".ver", in any case.
bool isVerName(const std::string& name);

} // namespace kora::grade
