// CefArgumentList's size, the one operation with arithmetic that can go below zero.
#include "cef_argument_list.h"

size_t CefArgumentList::GetSize() const {
  size_t size = list_.Get()->GetSize();
  return size > offset_ ? size - offset_ : 0;
}
