// Shader and program objects: one name space shared by the contexts of a
// share group, reference counts, deferred deletion and look-up errors.
#include <atomic>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/shaderobj.h"
#include "program/prog_parameter.h"

namespace {

using namespace core_test;

// The counters are atomic because the delete hooks run on whichever thread drops the last
// reference, and ReferencesFromManyThreads drops references on several threads at once.
std::atomic<int> shaders_deleted{0};
std::atomic<int> programs_deleted{0};

// The delete hook counts the call and then passes the object on to the normal deletion, so the
// tests see how often an object dies without changing what its death does.
void counting_delete_shader(gl_context *ctx, gl_shader *shader) {
  shaders_deleted++;
  _vorn_delete_shader(ctx, shader);
}
void counting_delete_program(gl_context *ctx, gl_shader_program *prog) {
  programs_deleted++;
  _vorn_delete_shader_program(ctx, prog);
}

class ShaderObjects : public CoreTest {
 protected:
  void SetUp() override {
    // The counters are globals that outlive a test, so they go back to zero before the contexts
    // exist; otherwise the exact counts expected below would depend on the order of the tests.
    shaders_deleted = 0;
    programs_deleted = 0;
    hooks = default_hooks();
    hooks.DeleteShader = counting_delete_shader;
    hooks.DeleteProgramObject = counting_delete_program;
    vis = make_visual(24, 8);
    a = make_context(vis, nullptr, hooks);
    ASSERT_TRUE(a);
    // Naming a as the share partner puts b in the same group, so an object made through one
    // context can be looked up, attached or released through the other.
    b = make_context(vis, a.get(), hooks);
    ASSERT_TRUE(b);
    ASSERT_EQ(a->Shared, b->Shared);
  }

  // What glCreateShader and glCreateProgram leave: an object under a new
  // name holding the name table's reference.
  gl_shader *create_shader(gl_context *ctx, GLenum type) {
    // The search finds a free name but does not reserve it. The insert has to follow before the
    // next search, or two objects would get the same name.
    const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
    gl_shader *sh = ctx->Driver.NewShader(ctx, name, type);
    // The table takes over the reference the object was created with; no further one is taken,
    // which is why a new object's RefCount reads 1.
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, sh);
    return sh;
  }
  gl_shader_program *create_program(gl_context *ctx) {
    const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
    gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, prog);
    return prog;
  }
  // glDeleteShader / glDeleteProgram: the table's reference goes.
  template <typename T>
  void drop_table_reference(gl_context *ctx, T *object, void (*reference)(gl_context *, T **, T *)) {
    // The flag is set first because the release below may free the object. The table entry is not
    // removed here, so the name can still be looked up while other references remain.
    object->DeletePending = 1;
    // A local pointer plays the part of the table's slot: the reference functions release whatever
    // the slot they are given holds and then store the new value, here null.
    T *table_ref = object;
    reference(ctx, &table_ref, nullptr);
  }
  void attach(gl_context *ctx, gl_shader_program *prog, gl_shader *sh) {
    prog->Shaders = static_cast<gl_shader **>(realloc(prog->Shaders, (prog->NumShaders + 1) * sizeof(gl_shader *)));
    // realloc leaves the added slot uninitialised. The reference function would treat a stray
    // value there as an old reference to release, so the slot must be null first.
    prog->Shaders[prog->NumShaders] = nullptr;
    // The old count is the index and is then raised: with NumShaders 0 the shader goes into slot 0
    // and the count becomes 1.
    _vorn_reference_shader(ctx, &prog->Shaders[prog->NumShaders++], sh);
  }
  void detach_all(gl_context *ctx, gl_shader_program *prog) {
    for (GLuint i = 0; i < prog->NumShaders; i++)
      _vorn_reference_shader(ctx, &prog->Shaders[i], nullptr);
    // The count changes after the loop because it bounds the loop. The array itself stays
    // allocated, and a later attach can grow it with realloc.
    prog->NumShaders = 0;
  }

  gl_visual_config vis{};
  gl_driver_hooks hooks;
  // Members are destroyed in reverse order, so b goes before a unless a test resets it earlier.
  context_ptr a, b;
};

TEST_F(ShaderObjects, NewObjectsAndTheirDefaults) {
  gl_shader *vs = create_shader(a.get(), GL_VERTEX_SHADER);
  EXPECT_EQ(vs->Type, static_cast<GLenum>(GL_VERTEX_SHADER));
  EXPECT_EQ(vs->RefCount, 1);
  EXPECT_FALSE(vs->CompileStatus);
  // The shader was made through a and the program through b, so the crossed look-ups at the end
  // test sharing in both directions.
  gl_shader_program *prog = create_program(b.get());
  EXPECT_EQ(prog->Type, VORN_SHADER_PROGRAM_TYPE);
  EXPECT_EQ(prog->RefCount, 1);
  EXPECT_EQ(prog->Geom.InputType, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(prog->Geom.OutputType, static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(prog->Geom.VerticesOut, 0);
  ASSERT_NE(prog->Attributes, nullptr);
  EXPECT_EQ(prog->Attributes->NumParameters, 0u);
  EXPECT_FALSE(prog->LinkStatus);
  EXPECT_EQ(prog->Uniforms, nullptr);
  // Both contexts see both objects under their names.
  EXPECT_EQ(_vorn_lookup_shader(b.get(), vs->Name), vs);
  EXPECT_EQ(_vorn_lookup_shader_program(a.get(), prog->Name), prog);
}

TEST_F(ShaderObjects, LookUpErrors) {
  gl_shader *fs = create_shader(a.get(), GL_FRAGMENT_SHADER);
  gl_shader_program *prog = create_program(a.get());
  // The test creates just two objects, so a name 100 above the program's belongs to neither.
  const GLuint unused = prog->Name + 100;
  // Two kinds of failure are told apart: a name with no object, zero included, gives
  // GL_INVALID_VALUE, while a name that exists but belongs to the other kind of object gives
  // GL_INVALID_OPERATION.
  struct {
    GLuint name;
    bool want_program;
    GLenum error;
  } cases[] = {
      {0, false, GL_INVALID_VALUE},           {0, true, GL_INVALID_VALUE},
      {unused, false, GL_INVALID_VALUE},      {unused, true, GL_INVALID_VALUE},
      {0xFFFFFFFFu, true, GL_INVALID_VALUE},  {prog->Name, false, GL_INVALID_OPERATION},
      {fs->Name, true, GL_INVALID_OPERATION}, {fs->Name, false, GL_NO_ERROR},
      {prog->Name, true, GL_NO_ERROR},
  };
  for (const auto &c : cases) {
    // A recorded error stays until it is cleared, so without this reset one row's error would show
    // up in the next.
    b->ErrorValue = GL_NO_ERROR;
    void *found = c.want_program
                      ? static_cast<void *>(_vorn_lookup_shader_program_err(b.get(), c.name, "glLinkProgram"))
                      : static_cast<void *>(_vorn_lookup_shader_err(b.get(), c.name, "glCompileShader"));
    EXPECT_EQ(b->ErrorValue, c.error) << c.name << " " << c.want_program;
    EXPECT_EQ(found != nullptr, c.error == GL_NO_ERROR) << c.name;
    // The variants without error reporting must agree with the reporting ones, including null for
    // an object of the wrong kind.
    void *quiet = c.want_program ? static_cast<void *>(_vorn_lookup_shader_program(b.get(), c.name))
                                 : static_cast<void *>(_vorn_lookup_shader(b.get(), c.name));
    EXPECT_EQ(quiet, found);
  }
}

// The shader's count goes 1 for the table, 2 once attached, 1 after the table's reference is
// dropped and 0 on detaching, which is when the delete hook runs.
TEST_F(ShaderObjects, DeletedShaderLivesWhileAttached) {
  gl_shader *vs = create_shader(a.get(), GL_VERTEX_SHADER);
  gl_shader_program *prog = create_program(a.get());
  // The name is copied because the shader is gone by the time of the last look-ups.
  const GLuint name = vs->Name;
  attach(b.get(), prog, vs);
  EXPECT_EQ(vs->RefCount, 2);

  drop_table_reference(a.get(), vs, _vorn_reference_shader);
  EXPECT_EQ(shaders_deleted, 0);
  EXPECT_EQ(_vorn_lookup_shader(b.get(), name), vs);  // still looks up
  EXPECT_TRUE(vs->DeletePending);

  detach_all(b.get(), prog);
  EXPECT_EQ(shaders_deleted, 1);
  EXPECT_EQ(_vorn_lookup_shader(a.get(), name), nullptr);
  // The raw table look-up shows that the entry itself was removed, which a null from the typed
  // look-up does not prove alone.
  EXPECT_EQ(_vorn_HashLookup(a->Shared->ShaderObjects, name), nullptr);
}

// The program's count goes from 1 to 3 with the two slots of b, to 2 when the table's reference is
// dropped, to 1 when the fragment slot is cleared and to 0 when b is destroyed.
TEST_F(ShaderObjects, DeletedProgramLivesWhileCurrentInAnotherContext) {
  gl_shader_program *prog = create_program(a.get());
  gl_shader *fs = create_shader(a.get(), GL_FRAGMENT_SHADER);
  attach(a.get(), prog, fs);
  const GLuint name = prog->Name;
  _vorn_reference_shader_program(b.get(), &b->Shader.CurrentFragmentProgram, prog);
  _vorn_reference_shader_program(b.get(), &b->Shader.ActiveProgram, prog);
  EXPECT_EQ(prog->RefCount, 3);

  drop_table_reference(a.get(), prog, _vorn_reference_shader_program);
  EXPECT_EQ(_vorn_lookup_shader_program(a.get(), name), prog);
  _vorn_reference_shader_program(b.get(), &b->Shader.CurrentFragmentProgram, nullptr);
  EXPECT_EQ(programs_deleted, 0);
  // Destroying the context lets the active slot go: the program and its
  // attachment's reference go with it; the shader keeps its table reference.
  b.reset();
  EXPECT_EQ(programs_deleted, 1);
  EXPECT_EQ(_vorn_lookup_shader_program(a.get(), name), nullptr);
  EXPECT_EQ(shaders_deleted, 0);
  // The shader had two references, one from the table and one from the attachment, and losing the
  // program takes away just the second.
  EXPECT_EQ(fs->RefCount, 1);
}

// The first call raises the count from 1 to 2, and the second finds the same object in the slot
// and leaves it at 2. Clearing gives 1, and clearing the already empty slot must not release a
// second time.
TEST_F(ShaderObjects, ReferenceToTheSameObjectChangesNothing) {
  gl_shader_program *prog = create_program(a.get());
  gl_shader_program *slot = nullptr;
  _vorn_reference_shader_program(a.get(), &slot, prog);
  _vorn_reference_shader_program(a.get(), &slot, prog);
  EXPECT_EQ(prog->RefCount, 2);
  _vorn_reference_shader_program(a.get(), &slot, nullptr);
  _vorn_reference_shader_program(a.get(), &slot, nullptr);
  EXPECT_EQ(prog->RefCount, 1);
  EXPECT_EQ(slot, nullptr);
}

// Two depths of clean-up are compared. Clearing drops link results such as Varying but keeps
// attachments and attribute bindings; freeing drops those too, yet leaves the program record
// itself, which is why prog can still be read afterwards.
TEST_F(ShaderObjects, FreeingProgramDataKeepsTheRecordReusable) {
  gl_shader_program *prog = create_program(a.get());
  gl_shader *vs = create_shader(a.get(), GL_VERTEX_SHADER);
  attach(a.get(), prog, vs);
  _vorn_add_input_attribute_parameter(prog->Attributes, "pos", 4, GL_FLOAT_VEC4, 3);
  prog->Varying = _vorn_create_parameter_list();
  // The linked shader has name 0 and is never put in the table, so the program's slot holds its
  // one reference and giving that up deletes it.
  prog->_LinkedShaders[VORN_STAGE_VERTEX] = a->Driver.NewShader(a.get(), 0, GL_VERTEX_SHADER);
  prog->TransformFeedback.NumVarying = 1;
  prog->TransformFeedback.VaryingNames = static_cast<char **>(calloc(1, sizeof(char *)));
  prog->TransformFeedback.VaryingNames[0] = strdup("v");

  _vorn_clear_shader_program_data(a.get(), prog);
  EXPECT_EQ(prog->Varying, nullptr);
  ASSERT_NE(prog->Attributes, nullptr);  // bindings survive a relink
  EXPECT_EQ(prog->NumShaders, 1u);

  _vorn_free_shader_program_data(a.get(), prog);
  EXPECT_EQ(prog->NumShaders, 0u);
  EXPECT_EQ(prog->Shaders, nullptr);
  EXPECT_EQ(prog->Attributes, nullptr);
  EXPECT_EQ(prog->TransformFeedback.NumVarying, 0u);
  EXPECT_EQ(prog->_LinkedShaders[VORN_STAGE_VERTEX], nullptr);
  EXPECT_EQ(shaders_deleted, 1);  // the linked shader, not the attached one
  // The attached shader went from 1 to 2 on attaching and is back to the table's single reference.
  EXPECT_EQ(vs->RefCount, 1);
}

// A context that adopts another share group releases its old one; the
// attachments of the old group's programs go with it, each object once.
TEST_F(ShaderObjects, AdoptingAnotherGroupFreesTheOldGroupsObjects) {
  context_ptr c = make_context(vis, nullptr, hooks);
  ASSERT_TRUE(c);
  gl_shader_program *prog = create_program(c.get());
  gl_shader *pending = create_shader(c.get(), GL_VERTEX_SHADER);
  gl_shader *named = create_shader(c.get(), GL_FRAGMENT_SHADER);
  attach(c.get(), prog, pending);
  attach(c.get(), prog, named);
  // From here the attachment to prog is the one thing that keeps this shader alive, so it has to
  // be released through the program when the old group goes.
  drop_table_reference(c.get(), pending, _vorn_reference_shader);
  // The new group has an object under the same name as `pending`.
  while (_vorn_HashFindUnusedKeys(a->Shared->ShaderObjects, 1) <= pending->Name)
    create_shader(a.get(), GL_VERTEX_SHADER);
  const int before = shaders_deleted;
  ASSERT_TRUE(_vorn_adopt_shared_objects(c.get(), a.get()));
  // Two shaders die: `pending` through its attachment, and `named`, which was held by both the
  // table and an attachment but must still be deleted once.
  EXPECT_EQ(shaders_deleted - before, 2);
  EXPECT_EQ(programs_deleted, 1);
  EXPECT_NE(_vorn_lookup_shader(a.get(), 1), nullptr);
}

// Contexts of one share group in several threads take and drop references
// of the same objects while the names are deleted: every object is freed
// exactly once, after its last reference.
TEST_F(ShaderObjects, ReferencesFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kObjects = 8;
  constexpr int kRounds = 2000;
  std::vector<context_ptr> contexts;
  for (int t = 0; t < kThreads; t++)
    contexts.push_back(make_context(vis, a.get(), hooks));
  std::vector<gl_shader_program *> progs;
  std::vector<gl_shader *> shaders;
  for (int i = 0; i < kObjects; i++) {
    progs.push_back(create_program(a.get()));
    shaders.push_back(create_shader(a.get(), i % 2 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
  }
  // Each thread starts with a reference of its own to every object.
  std::vector<std::vector<gl_shader_program *>> held_progs(kThreads, std::vector<gl_shader_program *>(kObjects));
  std::vector<std::vector<gl_shader *>> held_shaders(kThreads, std::vector<gl_shader *>(kObjects));
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kObjects; i++) {
      // These references are taken before any thread starts. With the table's own, each object
      // begins at 1 + 4 = 5, so none can reach zero while a thread still has its reference to
      // drop.
      _vorn_reference_shader_program(a.get(), &held_progs[t][i], progs[i]);
      _vorn_reference_shader(a.get(), &held_shaders[t][i], shaders[i]);
    }

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // The thread number is captured by value because the loop goes on changing t. The rest is
    // captured by reference and outlives the threads, which are joined before the test returns.
    threads.emplace_back([&, t] {
      gl_context *ctx = contexts[t].get();
      gl_shader_program *slot = nullptr;
      gl_shader *shader_slot = nullptr;
      for (int r = 0; r < kRounds; r++) {
        // The start is shifted by the thread number: in round 0 threads 0 to 3 work on objects 0
        // to 3. Each round moves to the next object, so the slot releases one object as it takes
        // another.
        const int i = (r + t) % kObjects;
        _vorn_reference_shader_program(ctx, &slot, held_progs[t][i]);
        _vorn_reference_shader(ctx, &shader_slot, held_shaders[t][i]);
        // The result is ignored; the call is here to read the shared table while other threads
        // change counts. Reading Name is valid because this thread still holds a reference to that
        // program.
        _vorn_lookup_shader_program(ctx, progs[(i + 1) % kObjects]->Name);
      }
      _vorn_reference_shader_program(ctx, &slot, nullptr);
      _vorn_reference_shader(ctx, &shader_slot, nullptr);
      for (int i = 0; i < kObjects; i++) {
        _vorn_reference_shader_program(ctx, &held_progs[t][i], nullptr);
        _vorn_reference_shader(ctx, &held_shaders[t][i], nullptr);
      }
    });
  }
  // The main thread gives up the table's references while the workers run, so the final release of
  // an object may fall to any of the threads.
  for (int i = 0; i < kObjects; i++) {
    drop_table_reference(a.get(), progs[i], _vorn_reference_shader_program);
    drop_table_reference(a.get(), shaders[i], _vorn_reference_shader);
  }
  for (std::thread &th : threads)
    th.join();
  // Joining came first, so no hook can still be running when the counters are read.
  EXPECT_EQ(programs_deleted, kObjects);
  EXPECT_EQ(shaders_deleted, kObjects);
  // A first entry of 0 means an empty table: deleting the objects also removed their names.
  EXPECT_EQ(_vorn_HashFirstEntry(a->Shared->ShaderObjects), 0u);
}

}  // namespace
