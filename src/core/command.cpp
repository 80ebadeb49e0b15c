/*
 * Gives a command its display name: the description when set, otherwise its dynamic class name,
 * demangled and stripped of namespaces.
 */
#include "core/command.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace karvel {

QString Command::name() const {
  if (!description.isEmpty()) return description;
  int status = 0;
  // The demangled buffer is allocated with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string full = status == 0 && demangled ? demangled.get() : typeid(*this).name();
  const auto colon = full.rfind("::");
  return QString::fromStdString(colon == std::string::npos ? full : full.substr(colon + 2));
}

}  // namespace karvel
