#pragma once
// Typed failures that engines throw; the handler that started the work catches
// them and tells the user.
#include <QString>
#include <stdexcept>
#include <string>

namespace karvel {

class PlanError : public std::runtime_error {
 public:
  explicit PlanError(const std::string& message) : std::runtime_error(message) {}
  explicit PlanError(const QString& message) : std::runtime_error(message.toStdString()) {}
  explicit PlanError(const char* message) : std::runtime_error(message) {}
  virtual const char* kind() const noexcept { return "PlanError"; }
};

#define KARVEL_ERROR_KIND(Name)                                  \
  class Name : public PlanError {                                \
   public:                                                       \
    using PlanError::PlanError;                                  \
    const char* kind() const noexcept override { return #Name; } \
  };

KARVEL_ERROR_KIND(ValueError)
// A value of the wrong kind (a text where a number belongs, a foreign object in a list).
KARVEL_ERROR_KIND(TypeError)
// A position outside a sequence.
KARVEL_ERROR_KIND(IndexError)
KARVEL_ERROR_KIND(FileFormatError)
KARVEL_ERROR_KIND(IoError)
// A failed Delaunay triangulation attempt.
KARVEL_ERROR_KIND(QhullError)
// An Undo or Redo that a command declines before it changes anything (what
// it would put back is no longer there): the entry stays where it is.
KARVEL_ERROR_KIND(StepRefused)

#undef KARVEL_ERROR_KIND

// "{kind}('{message}')": how logs name a failure.
std::string describe_error(const std::exception& e);
QString error_message(const std::exception& e);

}  // namespace karvel
