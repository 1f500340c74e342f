// Manual pages from the command tree.
#include "man.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "help.h"
#include "text/utf8.h"

namespace cli {
namespace {

using Lines = std::vector<std::string>;

// Text for roff: escapes for the characters roff reads itself, minus signs that
// stay minus signs, and non-ASCII characters as named code points, so that the
// page does not depend on the input encoding groff assumes.
std::string roff(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const tolvar::text::Decoded d = tolvar::text::decodeRune(s);
    const char c = s[0];
    s.remove_prefix(d.size);
    if (d.size > 1 || d.rune == tolvar::text::kInvalidRune) {
      const char32_t rune = d.rune == tolvar::text::kInvalidRune ? 0xFFFD : d.rune;
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(rune));
      out += name;
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\'') {
      out += "\\(aq";
    } else if (c == '`') {
      out += "\\(ga";
    } else if (c == '"') {
      out += "\\(dq";
    } else if (c == '\t') {
      out += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      out += c;
    }
  }
  return out;
}

// One input line of running text; a leading "." would make it a request.
std::string textLine(std::string_view s) {
  std::string line = roff(s);
  if (!line.empty() && line[0] == '.')
    line.insert(0, "\\&");
  return line + "\n";
}

Lines splitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos)
      return lines;
    start = end + 1;
  }
}

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Paragraphs: runs of lines that are not blank.
std::vector<Lines> paragraphs(std::string_view text) {
  std::vector<Lines> out;
  Lines current;
  for (std::string& line : splitLines(text)) {
    if (isBlank(line)) {
      if (!current.empty())
        out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(std::move(line));
    }
  }
  if (!current.empty())
    out.push_back(std::move(current));
  return out;
}

size_t indentOf(std::string_view line) {
  return line.find_first_not_of(' ');
}

// Lines as they stand, less the indentation they share.
std::string verbatim(const Lines& lines) {
  size_t common = std::string::npos;
  for (const std::string& line : lines)
    common = std::min(common, indentOf(line));
  std::string out = ".nf\n";
  for (const std::string& line : lines)
    out += textLine(line.substr(common));
  return out + ".fi\n";
}

// A paragraph of running text; indented lines in it keep their line breaks.
std::string paragraph(const Lines& lines) {
  std::string out = ".PP\n";
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    if (indentOf(lines[i]) > 0) {
      while (j < lines.size() && indentOf(lines[j]) > 0)
        ++j;
      out += ".RS 4\n" +
             verbatim(Lines(lines.begin() + static_cast<std::ptrdiff_t>(i),
                            lines.begin() + static_cast<std::ptrdiff_t>(j))) +
             ".RE\n";
    } else {
      out += textLine(lines[i]);
      j = i + 1;
    }
    i = j;
  }
  return out;
}

bool isExamples(const Lines& para) {
  return para.front() == "Examples:";
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A page reference as SEE ALSO lists it.
std::string reference(const Command& cmd, const ManPageSettings& settings) {
  return "\\fB" + roff(manPageName(cmd)) + "\\fR(" + settings.section + ")";
}

// The usage lines, the command path in bold.
std::string synopsis(const Program& program, const Command& cmd) {
  std::string out = ".nf\n";
  const std::string path = cmd.commandPath();
  for (const std::string& line : usageLines(program, cmd))
    out += "\\fB" + roff(path) + "\\fR" + roff(std::string_view(line).substr(path.size())) + "\n";
  return out + ".fi\n";
}

// One tagged paragraph per visible flag: its syntax, then its help and default.
std::string options(const Program& program, const Command& cmd) {
  std::string out;
  for (const Flag* flag : visibleFlagsByName(program, cmd)) {
    const std::string syntax = flagSyntax(*flag);
    const size_t typeAt = syntax.find(' ', syntax.find("--"));
    out += ".TP\n\\fB" + roff(syntax.substr(0, typeAt)) + "\\fR";
    if (typeAt != std::string::npos)
      out += " \\fI" + roff(syntax.substr(typeAt + 1)) + "\\fR";
    out += "\n";
    const Lines help = splitLines(flagHelp(*flag));
    for (size_t i = 0; i < help.size(); ++i) {
      if (i > 0)
        out += ".br\n";
      if (!help[i].empty())
        out += textLine(help[i]);
    }
  }
  return out;
}

// A section of the program's own: tagged paragraphs, or plain ones.
std::string section(const ManSection& sec) {
  std::string out = ".SH " + roff(upper(sec.title)) + "\n";
  for (const ManEntry& entry : sec.entries) {
    const std::vector<Lines> paras = paragraphs(entry.text);
    if (entry.tag.empty()) {
      for (const Lines& para : paras)
        out += paragraph(para);
      continue;
    }
    out += ".TP\n\\fB" + roff(entry.tag) + "\\fR\n";
    for (size_t i = 0; i < paras.size(); ++i) {
      if (i > 0)
        out += ".IP\n";
      for (const std::string& line : paras[i])
        out += textLine(line);
    }
  }
  return out;
}

void collectPages(const Program& program, const Command& cmd, std::vector<const Command*>& out) {
  if (hasManPage(program, cmd))
    out.push_back(&cmd);
  for (const Command* child : program.children(cmd))
    collectPages(program, *child, out);
}

}  // namespace

bool hasManPage(const Program& program, const Command& cmd) {
  return cmd.parent() == nullptr || (program.isListed(cmd) && cmd.ownManPage);
}

std::vector<const Command*> manPageCommands(const Program& program) {
  std::vector<const Command*> out;
  collectPages(program, program.root(), out);
  return out;
}

std::string manPageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string manPage(const Program& program, const Command& cmd, const ManPageSettings& settings) {
  const auto hasPage = [&program](const Command& c) { return hasManPage(program, c); };
  const std::string name = manPageName(cmd);
  std::string page = ".\\\" Made from the command tree that prints the help; do not edit.\n";
  page += ".TH \"" + roff(upper(name)) + "\" \"" + settings.section + "\" \"" +
          roff(settings.date) + "\" \"" + roff(settings.source) + "\" \"" + roff(settings.manual) +
          "\"\n";
  // Lines broken at blanks only, as the help text never hyphenates.
  page += ".nh\n.ad l\n";

  page += ".SH NAME\n" + textLine(name + " - " + cmd.shortDesc);
  page += ".SH SYNOPSIS\n" + synopsis(program, cmd);

  std::string about;
  std::string examples;
  for (const Lines& para : paragraphs(description(cmd))) {
    if (isExamples(para))
      examples += verbatim(Lines(para.begin() + 1, para.end()));
    else
      about += paragraph(para);
  }
  if (!about.empty())
    page += ".SH DESCRIPTION\n" + about;

  const std::vector<const Command*> children = program.listedChildren(cmd);
  if (!children.empty()) {
    page += ".SH COMMANDS\n";
    for (const Command* child : children)
      page += ".TP\n\\fB" + roff(child->name()) + "\\fR\n" + textLine(child->shortDesc);
  }

  if (!visibleFlagsByName(program, cmd).empty())
    page += ".SH OPTIONS\n" + options(program, cmd);

  // Listed children without a page of their own are described here in full.
  std::string inlined;
  for (const Command* child : children) {
    if (!program.isListed(*child) || hasPage(*child))
      continue;
    inlined += ".SS " + roff(child->commandPath()) + "\n" + synopsis(program, *child);
    for (const Lines& para : paragraphs(description(*child)))
      inlined += paragraph(para);
    if (!visibleFlagsByName(program, *child).empty())
      inlined += ".PP\nFlags:\n" + options(program, *child);
  }
  if (!inlined.empty())
    page += ".SH SUBCOMMANDS\n" + inlined;

  if (settings.sections) {
    for (const ManSection& sec : settings.sections(cmd))
      page += section(sec);
  }

  if (!examples.empty())
    page += ".SH EXAMPLES\n" + examples;

  Lines related;
  if (cmd.parent() != nullptr && hasPage(*cmd.parent()))
    related.push_back(reference(*cmd.parent(), settings));
  for (const Command* child : children) {
    if (hasPage(*child))
      related.push_back(reference(*child, settings));
  }
  if (!related.empty()) {
    page += ".SH SEE ALSO\n";
    for (size_t i = 0; i < related.size(); ++i)
      page += related[i] + (i + 1 < related.size() ? ",\n" : "\n");
  }
  return page;
}

}  // namespace cli
