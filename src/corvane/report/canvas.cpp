// Placeholder until the module lands.
namespace corvane::report {}
