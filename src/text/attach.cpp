#include "text/attach.h"
namespace tarv {
std::vector<Attachment> attachments(const std::string &) { return {}; }
}
