/*
 * Turns any exception into a log label: a PlanError reports its own kind(); any other exception is
 * named by its demangled class name, with the namespace cut off, and is followed by its message.
 */
#include "core/errors.h"

#include <cxxabi.h>

#include <memory>
#include <typeinfo>

namespace karvel {

namespace {
std::string kind_of(const std::exception& e) {
  if (auto* plan = dynamic_cast<const PlanError*>(&e)) return plan->kind();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                   std::free);
  // If demangling fails, the raw typeid name is used as it stands.
  std::string name = status == 0 && demangled ? demangled.get() : typeid(e).name();
  const auto colon = name.rfind("::");
  // For example, "std::out_of_range" keeps only "out_of_range".
  return colon == std::string::npos ? name : name.substr(colon + 2);
}
}  // namespace

std::string describe_error(const std::exception& e) {
  return kind_of(e) + "('" + e.what() + "')";
}

QString error_message(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace karvel
