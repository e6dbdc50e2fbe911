#include "launcher/launcher_main.h"

#include "launcher/resources.h"
#include "launcher/splash_form.h"
#include "toolkit/forms.h"

namespace ksv::launcher {

int RunLauncher(const digest::Sha1Digest& ExpectedDigest) {
  try {
    Application().Title = "Kestrova";
    RequireDerivedFormResource = true;
    Application().Initialize();
    Application().CreateForm(SplashForm, &resources::Find);
    SplashForm->ExpectedDigest = ExpectedDigest;
    Application().Run();
  } catch (const EProgramKilled&) {
    // Cancel in the error dialog: end now. Freeing the forms without their
    // handlers still releases what they hold, the instance marker included.
    Application().AbandonForms();
    SplashForm = nullptr;
    return 1;
  } catch (const std::exception& e) {
    // The splash could not be built (its description is missing or faulty):
    // say so rather than vanish without a word.
    Application().AbandonForms();
    SplashForm = nullptr;
    platform::Current().ShowMessage(Application().Title, ExceptionMessage(e), nullptr);
    return 1;
  }
  SplashForm = nullptr;
  return 0;
}

}  // namespace ksv::launcher
