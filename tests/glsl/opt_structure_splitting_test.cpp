// Structure splitting of shaders compiled from GLSL, before and after in
// printed form.
#include "opt_fixture.h"

namespace {

// The start of an unconditional assignment in printed form, spliced between string literals; the
// write mask follows its trailing space.
#define A "(assign (constant bool (1)) "

// One shader using S and the uniform u, which the test puts in front of every source.
struct split_case {
  const char *name;
  const char *source; /* after "#version 120" and the structure S */
  const char *after;  /* printed body of main, or null: nothing split */
};

std::ostream &operator<<(std::ostream &os, const split_case &c) { return os << c.name; }

class StructureSplit : public OptTest, public ::testing::WithParamInterface<split_case> {};

// Splits once and compares main's printed body; run() validates the IR in between.
TEST_P(StructureSplit, PrintsSplitIr) {
  const split_case &c = GetParam();
  compile_valid(std::string("#version 120\nstruct S { float a; vec2 b; };\nuniform float u;\n") + c.source);
  // Kept for the cases without an expected body, where the text after the pass must be identical
  // to this one.
  const std::string before = body();
  const bool progress = run(do_structure_split);
  // Stricter than the progress flag alone: a pass that changed main yet reported nothing would
  // still be caught.
  if (c.after == nullptr) {
    EXPECT_FALSE(progress);
    EXPECT_EQ(body(), before);
  } else {
    EXPECT_TRUE(progress);
    EXPECT_EQ(body(), c.after);
  }
}

// A local s of type S turns into s_a and s_b, declared where s was. In the whole copy t = s the
// front end's assignment_tmp is a structure too and is split as well, so one copy ends as four
// assignments: s_a and s_b into the temporary's fields, then those into t_a and t_b. A structure
// passed whole to a function, or declared uniform, keeps its form.
const split_case split_cases[] = {
    {"fields_become_variables", "void main() { S s; s.a = u; s.b = vec2(u); gl_FragDepth = s.a + s.b.y; }\n",
     "(declare (temporary) float s_a) (declare (temporary) vec2 s_b) (declare (temporary) float "
     "assignment_tmp) " A "(x) (var_ref assignment_tmp) (var_ref u)) " A "(x) (var_ref s_a) "
     "(var_ref assignment_tmp)) (declare (temporary) vec2 vec_ctor) " A "(xy) (var_ref vec_ctor) "
     "(swiz xx (var_ref u))) (declare (temporary) vec2 assignment_tmp) " A "(xy) (var_ref "
     "assignment_tmp) (var_ref vec_ctor)) " A "(xy) (var_ref s_b) (var_ref assignment_tmp)) "
     "(declare (temporary) float assignment_tmp) " A "(x) (var_ref assignment_tmp) (expression "
     "float + (var_ref s_a) (swiz y (var_ref s_b)))) " A "(x) (var_ref gl_FragDepth) (var_ref "
     "assignment_tmp))"},
    {"whole_copy_becomes_field_copies",
     "void main() { S s; S t; s.a = u; s.b = vec2(1.0); t = s; gl_FragDepth = t.a; }\n",
     "(declare (temporary) float t_a) (declare (temporary) vec2 t_b) (declare (temporary) float "
     "s_a) (declare (temporary) vec2 s_b) (declare (temporary) float assignment_tmp) " A "(x) "
     "(var_ref assignment_tmp) (var_ref u)) " A "(x) (var_ref s_a) (var_ref assignment_tmp)) "
     "(declare (temporary) vec2 assignment_tmp) " A "(xy) (var_ref assignment_tmp) (constant vec2 "
     "(1.000000 1.000000))) " A "(xy) (var_ref s_b) (var_ref assignment_tmp)) (declare "
     "(temporary) float assignment_tmp_a) (declare (temporary) vec2 assignment_tmp_b) " A "(x) "
     "(var_ref assignment_tmp_a) (var_ref s_a)) " A "(xy) (var_ref assignment_tmp_b) (var_ref "
     "s_b)) " A "(x) (var_ref t_a) (var_ref assignment_tmp_a)) " A "(xy) (var_ref t_b) (var_ref "
     "assignment_tmp_b)) (declare (temporary) float assignment_tmp) " A "(x) (var_ref "
     "assignment_tmp) (var_ref t_a)) " A "(x) (var_ref gl_FragDepth) (var_ref assignment_tmp))"},
    {"passed_whole_stays", "float f(S x) { return x.a; }\nvoid main() { S s; s.a = u; gl_FragDepth = f(s); }\n",
     nullptr},
    {"uniform_structure_stays", "uniform S us;\nvoid main() { gl_FragDepth = us.a; }\n", nullptr},
};

// Names the tests after the cases, so a name may not occur twice in the table.
INSTANTIATE_TEST_SUITE_P(Cases, StructureSplit, ::testing::ValuesIn(split_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
