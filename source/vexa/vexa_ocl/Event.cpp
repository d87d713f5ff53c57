// OpenCL events: queries and waits.
#include "vexa_ocl/Event.h"

#include "vexa_ocl/CommandQueue.h"
#include "vexa_ocl/OCLCommon.h"

namespace Vexa {
namespace OCL {

namespace {
constexpr const char* kFile = VEXA_SOURCE_FILE;

template <class Value>
Value Query(cl_event event, cl_event_info info) {
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  Value value{};
  detail::Check(VEXA_OCL_ENTRY(t, clGetEventInfo)(event, info, sizeof(value), &value, nullptr), kFile,
                __LINE__);
  return value;
}
}  // namespace

CommandQueue Event::commandQueue() const {
  return CommandQueue(Query<cl_command_queue>(handle(), CL_EVENT_COMMAND_QUEUE), add_ref_tag());
}

unsigned int Event::commandType() const { return Query<cl_command_type>(handle(), CL_EVENT_COMMAND_TYPE); }

int Event::commandExecutionStatus() const {
  return Query<cl_int>(handle(), CL_EVENT_COMMAND_EXECUTION_STATUS);
}

void Event::wait() const {
  const cl_event event = handle();
  detail::Check(VEXA_OCL_ENTRY(detail::Table(kFile, __LINE__), clWaitForEvents)(1, &event), kFile, __LINE__);
}

void Event::WaitForEvents(const std::vector<Event>& events) {
  const std::vector<cl_event> handles = detail::Handles(events);
  const FunctionTable& t = detail::Table(kFile, __LINE__);
  detail::Check(VEXA_OCL_ENTRY(t, clWaitForEvents)(static_cast<cl_uint>(handles.size()),
                                                   handles.empty() ? nullptr : handles.data()),
                kFile, __LINE__);
}

}  // namespace OCL
}  // namespace Vexa
