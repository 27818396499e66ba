// Reads the rule tables' sources and writes what the trace says of each rule:
// the text of the rule's numbered comment, so that the two cannot differ.
//
//   rule_texts OUT TABLE=FUNCTION=SOURCE ...
//
// Every "// N: text" comment between the line that starts FUNCTION's definition
// and the closing brace at the start of a line becomes {TABLE, N, "text"}. A
// comment line that follows one continues its text when the text so far leaves
// a parenthesis open or ends in "->", or when it is indented further.

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string table;
    int number = 0;
    std::string text;
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The text after "//" of a comment line, or nothing when the line is no comment.
bool commentOf(const std::string& line, std::string& text) {
    std::string t = trim(line);
    if (t.rfind("//", 0) != 0) return false;
    text = t.substr(2);
    return true;
}

bool opensMore(const std::string& s) {
    int depth = 0;
    for (char c : s)
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    return depth > 0;
}

bool endsWithArrow(const std::string& s) {
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "->") == 0;
}

// "// 20: text" gives 20 and "text".
bool numbered(const std::string& comment, int& number, std::string& text) {
    std::string t = trim(comment);
    size_t i = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        ++i;
    if (i == 0 || i >= t.size() || t[i] != ':') return false;
    number = std::stoi(t.substr(0, i));
    text = trim(t.substr(i + 1));
    return true;
}

bool read(const std::string& table, const std::string& function, const std::string& source,
          std::vector<Entry>& out) {
    std::ifstream in(source);
    if (!in) {
        std::cerr << "rule_texts: cannot read " << source << "\n";
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    bool inside = false, found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!inside) {
            inside = line.find(function + "(") != std::string::npos && line.rfind("Step ", 0) == 0;
            found = found || inside;
            continue;
        }
        if (line.rfind("}", 0) == 0) {
            inside = false;
            continue;
        }
        std::string comment, text;
        int number = 0;
        if (!commentOf(line, comment) || !numbered(comment, number, text)) continue;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            std::string more;
            if (!commentOf(lines[j], more)) break;
            bool indented = more.rfind("    ", 0) == 0;
            if (!opensMore(text) && !endsWithArrow(text) && !indented) break;
            text.append(" ").append(trim(more));
            i = j;
        }
        while (!text.empty() && (text.back() == '.' || text.back() == ';'))
            text.pop_back();
        out.push_back({table, number, text});
    }
    if (!found) std::cerr << "rule_texts: no " << function << " in " << source << "\n";
    return found;
}

std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: rule_texts OUT TABLE=FUNCTION=SOURCE ...\n";
        return 2;
    }
    std::vector<Entry> entries;
    for (int a = 2; a < argc; ++a) {
        std::string arg = argv[a];
        size_t p = arg.find('='), q = arg.find('=', p + 1);
        if (p == std::string::npos || q == std::string::npos) return 2;
        if (!read(arg.substr(0, p), arg.substr(p + 1, q - p - 1), arg.substr(q + 1), entries))
            return 1;
    }
    std::ostringstream text;
    text << "// Made by rule_texts from the numbered comments of the rule tables.\n";
    for (const Entry& e : entries)
        text << "{RuleBook::" << e.table << ", " << e.number << ", " << quoted(e.text) << "},\n";
    std::ofstream out(argv[1]);
    out << text.str();
    return out ? 0 : 1;
}
