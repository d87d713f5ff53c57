// What the simulated host does when its user acts in the editor's own interface rather than through
// a plug-in: the document model changes first, then the event goes out as the editor's own.
#include "host_internal.h"

namespace imbrast::host {
namespace {
std::function<void(const std::string&)>& Observer() {
  static std::function<void(const std::string&)> observer;
  return observer;
}
}  // namespace

void ObserveAction(const std::string& what) {
  if (Observer()) Observer()(what);
}

}  // namespace imbrast::host

namespace imbrast::sim {

void SetActionObserver(std::function<void(const std::string&)> observer) {
  host::HostLock lock(host::S().mutex);
  host::Observer() = std::move(observer);
}

bool SelectLayerAsUser(int32_t documentId, int32_t layerId) {
  using namespace host;
  const IBKey select = IB_FOURCC('s', 'l', 'c', 't');
  auto ref = std::make_shared<RefData>();
  ref->elements.push_back({kIBFormIdentifier, IB_FOURCC('L', 'y', 'r', ' '), layerId, 0, 0, {}});
  ref->elements.push_back({kIBFormIdentifier, IB_FOURCC('D', 'c', 'm', 'n'), documentId, 0, 0, {}});
  auto descriptor = std::make_shared<DescData>();
  Value target;
  target.type = kIBTypeReference;
  target.ref = ref;
  descriptor->Put(IB_FOURCC('n', 'u', 'l', 'l'), target);
  IBDescriptor handle = nullptr;
  {
    HostLock lock(S().mutex);
    DescData result;
    if (PlayEvent(select, *descriptor, result) != 0) return false;
    handle = NewDescriptor(descriptor);
  }
  SendHostEvent(select, handle);
  HostLock lock(S().mutex);
  RemoveObject(handle, Kind::Descriptor);
  return true;
}

}  // namespace imbrast::sim
