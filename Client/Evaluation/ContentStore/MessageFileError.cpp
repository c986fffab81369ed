#include "Client/Evaluation/ContentStore/MessageFileError.h"

#include "Core/StringFamily/UString.h"
#include "Core/Exceptions/Exceptions.h"

std::string DescribeStoreError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (DebuggableException const& e) {
    return std::string(AsStringView(e.uwhat()));
  } catch (std::exception const& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}
