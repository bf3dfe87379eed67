#pragma once
// Reads a multipart form body the way a server does: every part with its
// own headers, field name, file name, type and bytes, in the order sent.

#include "TestService.h"

namespace form {

// The parts of the request's form. False, with why in *problem, when the
// request is no multipart form or its body cannot be read to the end.
bool parts(const TestService::Request &request, QList<TestService::Upload> &out, QString *problem = nullptr);

} // namespace form
