// The driver's option description, exported as __driConfigOptions.
#include "dri/common/dri_option_descriptions.h"
#include "dri/common/dri_option_text.h"

// A boolean option described in English only. def is a quoted string, "true" or "false", and not a
// C++ bool, because it is pasted into the text. The pieces are adjacent string literals that the
// compiler joins, so no comma or operator may stand between them.
#define BOOL_OPT_EN(name, def, text) DRI_CONF_OPT_BEGIN(name, "bool", def) DRI_CONF_DESC("en", text) DRI_CONF_OPT_END

// A boolean option described in six languages. The translations are matched by position alone, in
// the order en, de, es, nl, fr, sv. Since all of them are plain strings, two swapped arguments
// would still compile and show a text under the wrong language. A further language needs a new
// parameter, a new description line here and a text in every use of the macro.
#define BOOL_OPT(name, def, en, de, es, nl, fr, sv) \
  DRI_CONF_OPT_BEGIN(name, "bool", def)             \
  DRI_CONF_DESC("en", en)                           \
  DRI_CONF_DESC("de", de)                           \
  DRI_CONF_DESC("es", es)                           \
  DRI_CONF_DESC("nl", nl)                           \
  DRI_CONF_DESC("fr", fr)                           \
  DRI_CONF_DESC("sv", sv)                           \
  DRI_CONF_OPT_END

// One language's description of an option with three choices, used once per language inside
// allow_large_textures. The numbers 0, 1 and 2 are fixed here so that the translations cannot
// disagree about them; they have to stay within the "0:2" range given where that option begins.
// The texts are matched by position, from refusing larger textures, through requiring that one
// fits, to announcing the hardware limits, which is the default "2".
#define LARGE_TEXTURES_DESC(lang, title, no, one_fits, hw_limits) \
  DRI_CONF_DESC_BEGIN(lang, title)                                \
  DRI_CONF_ENUM(0, no)                                            \
  DRI_CONF_ENUM(1, one_fits)                                      \
  DRI_CONF_ENUM(2, hw_limits)                                     \
  DRI_CONF_DESC_END

// One string constant, joined at compile time from literals and macros, holds the whole XML
// document: performance, image quality and debugging sections inside a single driinfo element. The
// deepening indentation does not show nesting; only the begin and end pieces do, so each section
// and option opened must also be closed. An unbalanced piece still compiles and shows up only when
// the text is parsed. Enum defaults must lie in their own range, as "1" does in "0:1" for
// bo_reuse. Nothing escapes the descriptions, so an ampersand or less-than sign in one must be
// written as an XML entity.
const char __driConfigOptions[] = "<driinfo>\n" DRI_CONF_SECTION_PERFORMANCE DRI_CONF_VBLANK_MODE("3")
    DRI_CONF_OPT_BEGIN_V("bo_reuse", "enum", "1", "0:1") DRI_CONF_DESC_BEGIN("en", "Buffer object reuse")
        DRI_CONF_ENUM(0, "Disable buffer object reuse") DRI_CONF_ENUM(1, "Enable reuse of all sizes of buffer objects")
            DRI_CONF_DESC_END DRI_CONF_OPT_END BOOL_OPT_EN("texture_tiling", "true", "Enable texture tiling")
                BOOL_OPT_EN("early_z", "false", "Enable early Z in classic mode (unstable, 945-only).")
                    BOOL_OPT_EN("fragment_shader", "true", "Enable limited ARB_fragment_shader support on 915/945.")
                        DRI_CONF_SECTION_END

    "<section>\n" DRI_CONF_DESC("en", "Image Quality") DRI_CONF_DESC("de", "Bildqualität") DRI_CONF_DESC(
        "es", "Calidad de imagen") DRI_CONF_DESC("nl", "Beeldkwaliteit") DRI_CONF_DESC("fr", "Qualité de l'image")
        DRI_CONF_DESC("sv", "Bildkvalitet") BOOL_OPT(
            "force_s3tc_enable", "false", "Enable S3TC texture compression even if software support is not available",
            "S3TC-Texturkompression auch ohne Softwareunterstützung einschalten",
            "Activar la compresión de texturas S3TC aunque no haya soporte por software",
            "S3TC-textuurcompressie inschakelen, ook als er geen software-ondersteuning is",
            "Activer la compression de textures S3TC même sans prise en charge logicielle",
            "Aktivera S3TC-texturkomprimering även utan stöd i programvara")
            DRI_CONF_OPT_BEGIN_V("allow_large_textures", "enum", "2", "0:2") LARGE_TEXTURES_DESC(
                "en", "Support larger textures not guaranteed to fit into graphics memory", "No",
                "At least 1 texture must fit under worst-case assumptions", "Announce hardware limits")
                LARGE_TEXTURES_DESC(
                    "de", "Größere Texturen unterstützen, die nicht sicher in den Grafikspeicher passen", "Nein",
                    "Mindestens 1 Textur muss im ungünstigsten Fall passen", "Grenzen der Hardware angeben")
                    LARGE_TEXTURES_DESC("es", "Admitir texturas mayores que quizá no quepan en la memoria gráfica",
                                        "No", "Al menos 1 textura debe caber en el peor de los casos",
                                        "Anunciar los límites del hardware")
                        LARGE_TEXTURES_DESC(
                            "nl", "Grotere texturen ondersteunen die niet gegarandeerd in het grafisch geheugen passen",
                            "Nee", "Minstens 1 textuur moet in het slechtste geval passen",
                            "Hardwarelimieten aankondigen")
                            LARGE_TEXTURES_DESC("fr",
                                                "Prendre en charge des textures plus grandes, sans garantie qu'elles "
                                                "tiennent en mémoire graphique",
                                                "Non", "Au moins 1 texture doit tenir dans le pire des cas",
                                                "Annoncer les limites du matériel")
                                LARGE_TEXTURES_DESC(
                                    "sv", "Stöd större texturer som inte garanterat ryms i grafikminnet", "Nej",
                                    "Minst 1 textur måste rymmas i värsta fall", "Ange hårdvarans gränser")
                                    DRI_CONF_OPT_END DRI_CONF_SECTION_END

    "<section>\n" DRI_CONF_DESC("en", "Debugging") DRI_CONF_DESC("de", "Fehlersuche") DRI_CONF_DESC("es", "Depuración")
        DRI_CONF_DESC("nl", "Foutopsporing") DRI_CONF_DESC("fr", "Débogage") DRI_CONF_DESC("sv", "Felsökning")
            BOOL_OPT("no_rast", "false", "Disable 3D acceleration", "3D-Beschleunigung abschalten",
                     "Desactivar la aceleración 3D", "3D-versnelling uitschakelen", "Désactiver l'accélération 3D",
                     "Inaktivera 3D-acceleration") BOOL_OPT("always_flush_batch", "false",
                                                            "Enable flushing batchbuffer after each draw call",
                                                            "Batchpuffer nach jedem Zeichenaufruf leeren",
                                                            "Vaciar el búfer de lotes tras cada llamada de dibujo",
                                                            "Batchbuffer na elke tekenaanroep leegmaken",
                                                            "Vider le tampon de commandes après chaque appel de dessin",
                                                            "Töm kommandobufferten efter varje ritanrop")
                BOOL_OPT("always_flush_cache", "false", "Enable flushing GPU caches with each draw call",
                         "GPU-Caches bei jedem Zeichenaufruf leeren",
                         "Vaciar las cachés de la GPU en cada llamada de dibujo",
                         "GPU-caches bij elke tekenaanroep leegmaken",
                         "Vider les caches du GPU à chaque appel de dessin", "Töm GPU-cachar vid varje ritanrop")
                    BOOL_OPT_EN("stub_occlusion_query", "false", "Enable stub ARB_occlusion_query support on 915/945.")
                        DRI_CONF_SECTION_END "</driinfo>\n";
