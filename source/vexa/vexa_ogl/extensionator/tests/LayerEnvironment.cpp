// The core and the OpenGL layer initialised for the whole test program, as a host does before
// it makes OpenGL calls: extension calls on a context the host made itself need the layer.
#include <gtest/gtest.h>

#include "core/CoreLibrary.h"
#include "vexa_ogl/extensionator/LibraryOGL.h"

namespace {

class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Vexa::Core::Library::Initialize();
    Vexa::OGL::Library::Initialize(Vexa::OGL::Library::InitOptions());
  }
  void TearDown() override {
    Vexa::OGL::Library::Terminate();
    Vexa::Core::Library::Terminate();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);

}  // namespace
