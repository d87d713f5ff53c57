// OpenCL events: one per enqueued command, with its queue, command type and status, and waits.
#pragma once

#include <vector>

#include "core/VexaExport.h"
#include "vexa_ocl/OpenCLObjectWrapper.h"

namespace Vexa {
namespace OCL {

class CommandQueue;

// Made by the queue's operations (the caller's Event is then the only owner) and by copying.
class VEXA_EXPORT Event : public OpenCLObjectWrapper<cl_event> {
 public:
  Event(const Event& other) = default;
  ~Event() = default;
  Event& operator=(const Event&) = delete;

  // The queue that made the event, holding a reference of its own.
  CommandQueue commandQueue() const;
  unsigned int commandType() const;
  // 0 complete, 1 running, 2 submitted, 3 queued, or a negative error status.
  int commandExecutionStatus() const;
  void wait() const;
  // Throws ExceptionOCL (CL_INVALID_VALUE) for an empty list, as the runtime does.
  static void WaitForEvents(const std::vector<Event>& events);

 private:
  friend class CommandQueue;
  explicit Event(cl_event handle) : OpenCLObjectWrapper<cl_event>(handle) {}
  Event(cl_event handle, const add_ref_tag& tag) : OpenCLObjectWrapper<cl_event>(handle, tag) {}
};

}  // namespace OCL
}  // namespace Vexa
