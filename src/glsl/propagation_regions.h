/* The regions the forward propagations (constants, copies) keep: what is
 * available (Available) and, inside a region, what the region killed
 * (Kills), so that the kills reach the entries outside when it ends. */
#ifndef VORN_GLSL_PROPAGATION_REGIONS_H
#define VORN_GLSL_PROPAGATION_REGIONS_H

template <typename Available, typename Kills>
class propagation_regions {
 public:
  propagation_regions() : acp(new Available) {}
  ~propagation_regions() {
    delete acp;
    delete kills;
  }
  propagation_regions(const propagation_regions &) = delete;
  propagation_regions &operator=(const propagation_regions &) = delete;

  /* Runs walk() as a region (an if branch, a loop body) starting from a
   * copy of the available entries, or from none; then hands the region's
   * kills to apply_kills, with the outer entries current again. */
  template <typename Walk, typename ApplyKills>
  void region(bool keep_available, Walk walk, ApplyKills apply_kills) {
    Available *outer_acp = acp;
    Kills *outer_kills = kills;
    const bool outer_killed_all = killed_all;

    acp = keep_available ? new Available(*outer_acp) : new Available;
    kills = new Kills;
    killed_all = false;

    walk();

    Kills *region_kills = kills;
    delete acp;
    if (killed_all)
      outer_acp->clear();
    acp = outer_acp;
    kills = outer_kills;
    killed_all = killed_all || outer_killed_all;
    apply_kills(*region_kills);
    delete region_kills;
  }

  /* Runs walk() over a function body: nothing is available on entry and
   * nothing it does reaches the caller's entries. */
  template <typename Walk>
  void function_body(Walk walk) {
    Available *outer_acp = acp;
    Kills *outer_kills = kills;
    const bool outer_killed_all = killed_all;

    acp = new Available;
    kills = nullptr;
    killed_all = false;
    walk();
    delete acp;

    acp = outer_acp;
    kills = outer_kills;
    killed_all = outer_killed_all;
  }

  Available *acp;
  /* Null where no one reads the kills: outside every region. */
  Kills *kills = nullptr;
  /* A call in the current region forgot every entry. */
  bool killed_all = false;
};

#endif
