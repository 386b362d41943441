// Placeholder translation unit: the module carries its version
// information until its entry points are built.
namespace {
[[maybe_unused]] constexpr int kModuleStub = 0;
}
