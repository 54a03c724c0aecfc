// The published interface is written twice by nature: LocalNotificationProxy.idl for the platform's
// projections and interfaces.h for the C++ that implements and calls it. These tests read both
// and hold them to the same interfaces, identifiers, slot order and class names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "surface/abi/host.h"

namespace {

using Slots = std::vector<std::string>;

// One interface in the form both sources are reduced to: its identifier text and its slot names in
// vtable order. Two are equal only when the identifier and every slot match in order, so two
// methods swapped in one source fail the comparison.
struct Interface {
  std::string uuid;
  Slots slots;
  bool operator==(const Interface& other) const { return uuid == other.uuid && slots == other.slots; }
};

// Lets gtest print an Interface when the map comparison fails: the identifier, then its slots in
// braces, such as "{ get_Id put_Id }".
std::ostream& operator<<(std::ostream& out, const Interface& interface) {
  out << interface.uuid << " {";
  for (const std::string& slot : interface.slots) out << ' ' << slot;
  return out << " }";
}

// Reads a file below the root named by LNP_SOURCE_DIR into one string. It throws when the variable
// is unset or the file cannot be opened, so a misconfigured run fails with that message instead of
// comparing empty descriptions.
std::string SourceText(const std::string& relative) {
  const char* root = std::getenv("LNP_SOURCE_DIR");
  if (root == nullptr) throw std::runtime_error("LNP_SOURCE_DIR is not set");
  std::ifstream file(std::string(root) + "/" + relative);
  if (!file) throw std::runtime_error("cannot read " + relative);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What ReadIdl collects. Interfaces are keyed by name, with a static interface keyed by the last
// part of its static_name. Runtime classes are recorded by the full name under their namespace.
struct IdlDescription {
  std::map<std::string, Interface> interfaces;
  std::set<std::string> classes;
};

// The interfaces of the IDL with their slots as the binary form names them: a property declared
// whole is get_ then put_, "{ get; }" a get_, "{ set; }" a put_, a method its name; the statics of
// a runtime class belong to the interface its static_name attribute names.
IdlDescription ReadIdl(const std::string& text) {
  // Compiled once for all calls. Every pattern is anchored to the line start except GETTER and
  // SETTER, which need only a blank before the property name.
  static const std::regex NAMESPACE(R"(^\s*namespace\s+([\w.]+))");
  static const std::regex UUID(R"(^\s*\[uuid\(([0-9a-fA-F-]+)\)\])");
  static const std::regex STATIC_NAME(R"re(^\s*\[static_name\("[\w.]*\.(\w+)",\s*([0-9a-fA-F-]+)\)\])re");
  static const std::regex INTERFACE(R"(^\s*interface\s+(\w+))");
  static const std::regex RUNTIMECLASS(R"(^\s*runtimeclass\s+(\w+))");
  static const std::regex GETTER(R"(\s(\w+)\s*\{\s*get;\s*\};)");
  static const std::regex SETTER(R"(\s(\w+)\s*\{\s*set;\s*\};)");
  static const std::regex PROPERTY(R"(^\s*[\w.<>\[\]]+\s+(\w+);)");
  static const std::regex STATIC_METHOD(R"(^\s*static\s+[\w.<>\[\]]+\s+(\w+)\s*\()");
  static const std::regex METHOD(R"(^\s*[\w.<>\[\]]+\s+(\w+)\s*\()");

  // space holds the latest namespace, and uuid the latest [uuid(...)] waiting for its interface.
  // staticInterface is where static methods go, and open is the body being read, null outside one.
  IdlDescription idl;
  std::string space;
  std::string uuid;
  std::string staticInterface;
  Interface* open = nullptr;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // A trailing // comment is cut off first, so a member or brace inside a comment neither
    // becomes a slot nor closes a body.
    if (line.find("//") != std::string::npos) line.erase(line.find("//"));
    // Only the first matching branch counts. Headers are tested before the closing brace, and
    // static methods before the check on open, because static methods sit in runtimeclass bodies
    // where open is null.
    if (std::regex_search(line, match, NAMESPACE)) {
      space = match[1];
    } else if (std::regex_search(line, match, UUID)) {
      uuid = match[1];
    } else if (std::regex_search(line, match, STATIC_NAME)) {
      // The static interface gets its identifier from the attribute's second argument. Its slots
      // come later, from the static methods of the runtime class that follows.
      staticInterface = match[1];
      idl.interfaces[staticInterface].uuid = match[2];
    } else if (std::regex_search(line, match, INTERFACE)) {
      // Opens a body with the last uuid seen. operator[] creates the entry or reuses it, so an
      // interface declared twice appends to the same slot list.
      open = &idl.interfaces[match[1]];
      open->uuid = uuid;
    } else if (std::regex_search(line, match, RUNTIMECLASS)) {
      // Recorded with the namespace in front: namespace A.B with runtimeclass C gives "A.B.C".
      // open is cleared so the class's instance members are not taken as slots of the previous
      // interface.
      idl.classes.insert(space + "." + std::string(match[1]));
      open = nullptr;
    } else if (line.find('}') != std::string::npos && line.find('{') == std::string::npos) {
      open = nullptr;
    } else if (std::regex_search(line, match, STATIC_METHOD)) {
      idl.interfaces[staticInterface].slots.push_back(match[1]);
    } else if (open == nullptr) {
      continue;
    } else if (std::regex_search(line, match, GETTER)) {
      open->slots.push_back("get_" + std::string(match[1]));
    } else if (std::regex_search(line, match, SETTER)) {
      open->slots.push_back("put_" + std::string(match[1]));
    } else if (std::regex_search(line, match, PROPERTY)) {
      open->slots.push_back("get_" + std::string(match[1]));
      open->slots.push_back("put_" + std::string(match[1]));
    } else if (std::regex_search(line, match, METHOD)) {
      // Any other name followed by an opening parenthesis is a method slot under its own name.
      open->slots.push_back(match[1]);
    }
  }
  return idl;
}

// The interfaces of the C++ header: each struct's virtual methods in order, and its identifier.
std::map<std::string, Interface> ReadHeader(const std::string& text) {
  // Only structs deriving directly from IInspectable, with the brace on the same line, are read. A
  // slot is any virtual method returning HRESULT. The identifier macro keys on the last component
  // of its first argument, so a qualified name meets the struct's plain name.
  static const std::regex STRUCT(R"(^struct\s+(\w+)\s*:\s*IInspectable\s*\{)");
  static const std::regex SLOT(R"(virtual\s+HRESULT\s+(\w+)\s*\()");
  static const std::regex ID(R"re(LNP_INTERFACE_ID\([\w:]*::(\w+),\s*"([0-9a-fA-F-]+)"\))re");

  std::map<std::string, Interface> interfaces;
  Interface* open = nullptr;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, STRUCT)) {
      open = &interfaces[match[1]];
    } else if (line.rfind("};", 0) == 0) {
      open = nullptr;
    } else if (open != nullptr && std::regex_search(line, match, SLOT)) {
      open->slots.push_back(match[1]);
    }
  }
  // An identifier may wrap onto the next line.
  const std::string joined = std::regex_replace(text, std::regex(R"(,\s*\n\s*)"), ", ");
  // Identifiers are matched over the whole joined text, not per struct, and attach by name. An
  // identifier with no matching struct still creates an entry, which then fails the comparison
  // with the IDL.
  for (auto it = std::sregex_iterator(joined.begin(), joined.end(), ID); it != std::sregex_iterator(); ++it) {
    interfaces[(*it)[1]].uuid = (*it)[2];
  }
  return interfaces;
}

// Copies each UTF-16 code unit into a char, which keeps the text only when every unit is ASCII.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(PublishedInterface, HeaderAgreesWithTheIdlSlotForSlot) {
  const IdlDescription idl = ReadIdl(SourceText("src/surface/component/LocalNotificationProxy.idl"));
  const std::map<std::string, Interface> header = ReadHeader(SourceText("src/surface/component/interfaces.h"));
  // The count is checked first, so a parse that drops interfaces fails plainly. The header must
  // then describe exactly the same names, identifiers and slot lists as the IDL.
  ASSERT_EQ(idl.interfaces.size(), 8u);
  EXPECT_EQ(header, idl.interfaces);
}

TEST(PublishedInterface, RuntimeClassNamesAreTheIdlsClasses) {
  const IdlDescription idl = ReadIdl(SourceText("src/surface/component/LocalNotificationProxy.idl"));
  // The seven names the host declares must equal the set of runtime classes read from the IDL,
  // with none extra and none missing.
  const std::set<std::string> declared = {Narrow(Host::kProxyClass),       Narrow(Host::kOptionsClass),
                                          Narrow(Host::kTriggerClass),     Narrow(Host::kEveryClass),
                                          Narrow(Host::kProgressBarClass), Narrow(Host::kButtonClass),
                                          Narrow(Host::kInputClass)};
  EXPECT_EQ(declared, idl.classes);
}

}  // namespace
