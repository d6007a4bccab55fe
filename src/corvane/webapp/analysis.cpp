// Placeholder until the module lands.
namespace corvane::webapp {}
