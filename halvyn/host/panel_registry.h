// PanelRegistry: the open and parked panels by id. A closed panel may stay parked for reuse (at most
// two); a parked panel is reused only for the same parent and only while it still has its view.
// Host main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"

namespace kst {

class PanelRegistry {
 public:
  struct Created {
    int32_t id = 0;
    std::shared_ptr<cef::BrowserViewOwner> owner;
  };
  struct Closed {
    std::shared_ptr<cef::BrowserViewOwner> owner;  // empty when the id is unknown
    bool wasOpen = false;                          // false: the panel was parked already
  };

  static PanelRegistry& Get();

  // kind 0 overlay, 1 embedded; an empty URL takes the default page.
  Created Create(const cef::PanelOwnerRequest& request, bool forceNew);
  // Destroys with force or when two panels are parked already; otherwise parks. Closing a parked
  // panel without force changes nothing.
  Closed Close(int32_t id, bool force);
  std::shared_ptr<cef::BrowserViewOwner> Find(int32_t id) const;
  // Shutdown: closes every owner; the next id is kept.
  void CloseAll();

  int32_t OpenCount() const { return openCount_; }
  int32_t ParkedCount() const { return parkedCount_; }
  size_t EntryCount() const { return entries_.size(); }

 private:
  struct Entry {
    int32_t id;
    std::shared_ptr<cef::BrowserViewOwner> owner;
    void* parent;
    bool parked;
  };
  std::vector<Entry> entries_;
  int32_t nextId_ = 1;
  int32_t openCount_ = 0;
  int32_t parkedCount_ = 0;
};

}  // namespace kst
