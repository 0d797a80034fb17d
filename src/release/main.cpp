// update-release: the publisher's side of the updater. `keygen` makes a
// signing key, `make` writes (and signs) a release's update.ini, `check`
// fetches a published release as the updater would. Both run on the
// updater's own code, so that what they accept is what the updater does.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "MainFrm.hpp"
#include "SignedManifest.hpp"
#include "UpdateServerHost.hpp"
#include "platform/CodePage.hpp"
#include "release/CheckPrinter.hpp"
#include "release/ReleaseCheck.hpp"
#include "release/ReleaseMake.hpp"
#include "release/ReleaseManifest.hpp"
#include "release/SigningKey.hpp"
#include "release/Terminal.hpp"

namespace {

// The exit statuses, the same for both commands.
constexpr int kOk = 0;
// Returned when the work ran but its result is refused: make found problems, or check found a user
// who would fail or get other files.
constexpr int kRefused = 1;
constexpr int kUsage = 2;
// Returned when the work could not be done at all: a key, the folder or the disk failed, or the
// check threw.
constexpr int kNotDone = 3;

// Begins every message to standard error and is the name the parser shows in its help.
constexpr char kProgram[] = "update-release";

// Shown under make --help as CLI11's footer; the exit statuses it lists are those that Make and
// MakeAsTold return.
constexpr char kMakeFooter[] = R"(
Writes RELEASE_FOLDER/update.ini listing every file below the folder (but
update.ini), sorted by name with Tolvier.exe last, and offering --version.
It writes nothing, and names every file and reason, when the updater would
not fetch and install a file under its listed name, when the release holds
more than 100 files, when the version is empty, longer than 2047 bytes or
not newer byte by byte than --previous, or when a file lies in a subfolder
(unless --allow-subfolders).

--system says which updater the release is for, as the files cannot tell:
windows (the default) reads names as code page 936 (GBK) bytes and needs
Windows file names; linux reads them as UTF-8.

With --sign KEYFILE (once per key, for a key being rotated) the manifest
gets the size and SHA-256 of every listed file and a signature by each key,
which updaters built with the matching public key demand. Signing updaters
refuse it 90 days from now (--expires-days N: N days; publish again
before), or never with --no-expiry (with a warning: a copy can then be
replayed for ever). --product NAME binds it to updaters built with
-DUPDATE_PRODUCT=NAME. A listed file that cannot be read is never signed;
key files, hidden files and an update.exe that carries none of the --sign
keys are never published.

A tool built with public keys serves signing updaters: it writes an
unsigned manifest only with --unsigned. --previous without a value is the
updater's built-in address; another address gets a warning.
--mirror URL (once per mirror, "http://host/folder/") lists a further base
address that signing updaters take the files from, in the order given,
when the update server fails: every file is checked against its digest, so
a mirror needs no trust.

Exit status: 0 written; 1 refused, nothing written; 2 wrong arguments;
3 the folder, the previous release, a key or the disk failed, nothing
written.)";

// Shown under keygen --help; status 3 is what Keygen returns for any exception from key generation
// or from WriteSigningKey.
constexpr char kKeygenFooter[] = R"(
Makes a new ECDSA P-256 key pair from the system's random source and writes
it to KEYFILE, readable by its owner alone; an existing file is never
overwritten. Prints the public key and the CMake option that builds a
signing updater with it. Keep KEYFILE secret and backed up: whoever holds it
can sign releases, and losing it means shipping a new updater.

Exit status: 0 written; 2 wrong arguments; 3 the file exists or cannot be
written.)";

// Shown under public-key --help; status 3 covers every exception that ReadSigningKey throws.
constexpr char kPublicKeyFooter[] = R"(
Prints the public key of the key file KEYFILE (of keygen), as
-DUPDATE_PUBLIC_KEYS and check --public-key take it. Never prints the
private key.

Exit status: 0 printed; 2 wrong arguments; 3 KEYFILE is no key file.)";

// Shown under check --help; statuses 1 and 3 come from Check, and 2 also from CheckAsTold when a
// --public-key does not parse.
constexpr char kCheckFooter[] = R"(
Does what the updater does against BASE_ADDRESS (default: the address
built into the updater; another one gets a warning), with its own HTTP
client:
GET of update.ini, then for each listed file a HEAD and a GET. Prints per
file the HEAD's status and Content-Length, the GET's status and the bytes it
delivered, the time taken, and what is wrong; then what the updater shows a
user on --installed (no version.ini when not given). On a terminal a progress
line shows the bytes, the rate and the time left.

With --public-key KEY (or when this tool was built with UPDATE_PUBLIC_KEYS)
it speaks for a signing updater: the manifest's signature must verify with
a key, and every file must have its signed size and SHA-256; a manifest
without expiry, or expiring within a week, gets a warning.

Exit status: 0 every user would update cleanly; 1 some user would see a
failure or get other files than --against holds; 2 wrong arguments;
3 the check could not run (--against unreadable).)";

// Runs MakeRelease and turns its result into output and a status: warnings and errors go to
// standard error first, whatever the outcome, and then the outcome decides what follows.
int Make(const release::MakeOptions& options) {
  const release::MakeResult result = release::MakeRelease(options);
  for (const std::string& warning : result.warnings) {
    std::cerr << kProgram << ": warning: " << warning << '\n';
  }
  for (const std::string& error : result.errors) std::cerr << kProgram << ": " << error << '\n';
  switch (result.outcome) {
    case release::MakeOutcome::kWritten:
      std::cout << "wrote " << result.manifest_path << ": version " << options.version << ", "
                << result.names.size() << " files\n";
      // Each listed name is printed with its 1-based key, so a release of two files prints "up1="
      // and "up2=" lines.
      for (std::size_t i = 0; i < result.names.size(); ++i) {
        std::cout << "  up" << i + 1 << "=" << result.names[i] << '\n';
      }
      return kOk;
    case release::MakeOutcome::kRefused:
      // The count picks the noun: one error prints "refused (1 problem)", three print "refused (3
      // problems)".
      std::cerr << kProgram << ": refused (" << result.errors.size()
                << (result.errors.size() == 1 ? " problem" : " problems") << "); nothing written\n";
      return kRefused;
    // kNotDone breaks out of the switch to the shared "nothing written" line and status 3 below.
    case release::MakeOutcome::kNotDone:
      break;
  }
  std::cerr << kProgram << ": nothing written\n";
  return kNotDone;
}

// Generates a key pair and writes it before anything is printed, so the public key, its key id and
// the CMake option appear only for a key that was saved. Any exception, from generation or from
// the write, becomes one line on standard error and status 3.
int Keygen(const std::string& path) {
  try {
    const platform::KeyPair key = platform::GenerateKeyPair();
    // Throws when the file exists already or cannot be written, which skips all of the output
    // below.
    release::WriteSigningKey(path, key);
    const std::string text = signed_manifest::PublicKeyText(key.public_key);
    std::cout << "wrote the signing key " << path << " (keep it secret)\n"
              << "public key: " << text << "\n"
              << "key id: " << signed_manifest::KeyId(key.public_key) << "\n"
              << "build a signing updater with: -DUPDATE_PUBLIC_KEYS=" << text << "\n";
    return kOk;
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": keygen: " << error.what() << '\n';
    return kNotDone;
  }
}

// Prints only the public half of the pair that ReadSigningKey returns; a file that cannot be read,
// is no key file, or whose private key does not match ends in status 3.
int PrintPublicKey(const std::string& path) {
  try {
    const platform::KeyPair key = release::ReadSigningKey(path);
    std::cout << signed_manifest::PublicKeyText(key.public_key) << '\n';
    return kOk;
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": public-key: " << error.what() << '\n';
    return kNotDone;
  }
}

// What this tool is, and what the updaters it serves were built with.
std::string VersionText() {
  const std::string keys = UpdatePublicKeys();
  const std::string product = UpdateProduct();
  std::string mirrors;
  // Each mirror gets its own line; with no mirrors the text has no mirror line at all.
  for (const std::string& mirror : UpdateManifestMirrors())
    mirrors += "\nmanifest mirror: " + mirror;
  // The keys line always appears, reading "none" for an empty key list; the product line appears
  // only when a product is built in.
  return std::string(kProgram) + " " + UPDATE_PROGRAM_VERSION +
         "\nupdater's address: " + UpdateBaseURL + mirrors +
         "\npublic keys: " + (keys.empty() ? "none (the updater checks no signature)" : keys) +
         (product.empty() ? "" : "\nproduct: " + product);
}

int Check(const release::CheckOptions& options) {
  if (platform::AsciiUpperCase(options.base_url.substr(0, 7)) != "HTTP://") {
    std::cerr << kProgram << ": check: " << options.base_url
              << " is no http:// address; the updater speaks plain http only\n";
    return kUsage;
  }
  // Only a terminal's width is handed to the printer; for a file or a pipe it gets 0 columns
  // instead.
  const bool terminal = release::StandardOutputIsTerminal();
  release::CheckPrinter printer(std::cout, terminal ? release::StandardOutputColumns() : 0);
  try {
    // What a user would meet comes back in the report and gives status 1; only a throw, such as an
    // unreadable --against folder, gives status 3.
    const release::CheckReport report = release::RunCheck(options, printer);
    release::PrintSummary(std::cout, report, options.installed);
    return report.AnyFailure() ? kRefused : kOk;
  } catch (const std::exception& error) {
    std::cerr << kProgram << ": check: " << error.what() << '\n';
    return kNotDone;
  }
}

// What the command line says, as the parser fills it in, with the
// commands and options whose presence counts.
struct CommandLine {
  // After parsing, *make_command is true only when make was the subcommand given; the other
  // command pointers work the same way.
  CLI::App* make_command = nullptr;
  release::MakeOptions make;
  // Kept as a name and turned into a TargetSystem by SystemNamed only in MakeAsTold.
  std::string make_system = "windows";
  // Empty both when --previous is absent and when it is given bare, so previous_option has to tell
  // the two apart.
  std::string previous;
  CLI::Option* previous_option = nullptr;
  // Copied into make only when *expires_option shows the option was given; otherwise
  // make.expires_days keeps the value it already holds.
  int expires_days = 0;
  CLI::Option* expires_option = nullptr;
  // Resets make.expires_days, so a manifest without expiry is an empty optional, not a number of
  // days.
  bool no_expiry = false;
  // Lets a tool built with public keys write an unsigned manifest; MakeAsTold refuses it together
  // with --sign.
  bool unsigned_manifest = false;
  std::string product;
  // Lets product be copied only when --product appeared, leaving make.product as it was otherwise.
  CLI::Option* product_option = nullptr;
  // Used only to refuse --mirror without --sign; the addresses themselves go straight into
  // make.mirrors.
  CLI::Option* mirror_option = nullptr;

  CLI::App* keygen_command = nullptr;
  std::string key_path;

  CLI::App* public_key_command = nullptr;
  std::string public_key_path;

  CLI::App* check_command = nullptr;
  release::CheckOptions check;
  std::string check_system = "windows";
  // Copied into check.against only when against_option shows that --against was given.
  std::string against;
  CLI::Option* against_option = nullptr;
  // The raw --public-key texts; CheckAsTold parses each into a list of keys and joins all the
  // lists.
  std::vector<std::string> public_keys;
};

// Shared by make and check, so both accept only windows or linux and show the field's current
// value, windows, as the default in help.
void AddSystemOption(CLI::App* command, std::string& system) {
  command->add_option("--system", system, "The updater the release is for: windows or linux")
      ->check(CLI::IsMember({"windows", "linux"}))
      ->capture_default_str();
}

// Any name but linux gives Windows; the IsMember check has already limited the name to those two
// choices.
release::TargetSystem SystemNamed(const std::string& name) {
  return name == "linux" ? release::TargetSystem::kLinux : release::TargetSystem::kWindows;
}

// Binds most of make's options straight into line.make and the rest into CommandLine fields, which
// MakeAsTold checks and copies over after parsing.
void AddMakeCommand(CLI::App& app, CommandLine& line) {
  release::MakeOptions& make = line.make;
  CLI::App* command = app.add_subcommand("make", "Write RELEASE_FOLDER/update.ini.");
  line.make_command = command;
  command->add_option("RELEASE_FOLDER", make.folder, "The folder of the release's files")
      ->required();
  command->add_option("--version", make.version, "The version the release offers")->required();
  // expected(0, 1) lets --previous be given with no value at all, which MakeAsTold turns into the
  // updater's built-in address.
  line.previous_option =
      command
          ->add_option("--previous", line.previous,
                       "The previous release's update.ini: a file, or its http:// address (a "
                       "base address ending with / gets update.ini); no value: the updater's "
                       "address")
          ->expected(0, 1)
          ->default_str(UpdateBaseURL);
  AddSystemOption(command, line.make_system);
  command->add_flag("--allow-subfolders", make.allow_subfolders,
                    "Publish files in subfolders, with a warning of what they need");
  command->footer(kMakeFooter);

  // allow_extra_args(false) makes each --sign take a single key file, so signing with two keys
  // needs --sign twice.
  command
      ->add_option("--sign", make.signing_keys, "Sign with this key file (of keygen); once per key")
      ->allow_extra_args(false);
  // Range(1, 36500) refuses 0 and anything above 36500 days at parse time, which ends in status 2.
  line.expires_option =
      command
          ->add_option("--expires-days", line.expires_days,
                       "Signing updaters refuse the manifest this many days from now")
          ->check(CLI::Range(1, 36500));
  command->add_flag("--no-expiry", line.no_expiry,
                    "Sign a manifest that never expires (a copy can be replayed for ever)");
  line.product_option = command->add_option(
      "--product", line.product, "Sign for the updaters built with -DUPDATE_PRODUCT=NAME");
  command->add_flag("--unsigned", line.unsigned_manifest,
                    "Write an unsigned manifest although this tool was built with public keys");
  // Like --sign, one address per --mirror; the addresses keep the order given.
  line.mirror_option = command
                           ->add_option("--mirror", make.mirrors,
                                        "A further base address of the files; once per mirror")
                           ->allow_extra_args(false);
}

// KEYFILE is required, so keygen without it is a parse error and ends in status 2.
void AddKeygenCommand(CLI::App& app, CommandLine& line) {
  line.keygen_command = app.add_subcommand("keygen", "Make a signing key.");
  line.keygen_command->add_option("KEYFILE", line.key_path, "The new key file")->required();
  line.keygen_command->footer(kKeygenFooter);
}

void AddPublicKeyCommand(CLI::App& app, CommandLine& line) {
  line.public_key_command = app.add_subcommand("public-key", "Print the public key of a key file.");
  line.public_key_command->add_option("KEYFILE", line.public_key_path, "The key file")->required();
  line.public_key_command->footer(kPublicKeyFooter);
}

// BASE_ADDRESS is optional; CheckAsTold fills in the built-in address when the field is still
// empty after parsing.
void AddCheckCommand(CLI::App& app, CommandLine& line) {
  release::CheckOptions& check = line.check;
  CLI::App* command = app.add_subcommand("check", "Fetch a published release as the updater does.");
  line.check_command = command;
  command
      ->add_option("BASE_ADDRESS", check.base_url,
                   "The update base address, http://host[:port]/path/")
      ->default_str(UpdateBaseURL);
  line.against_option = command->add_option("--against", line.against,
                                            "A local release folder the served files must equal");
  command->add_option("--installed", check.installed,
                      "The installed version whose user's view is told");
  AddSystemOption(command, line.check_system);
  command->add_flag("--allow-subfolders", check.allow_subfolders,
                    "Files in subfolders are warnings, not failures: every machine has "
                    "those folders");
  // One key per --public-key; any key given here replaces the built-in keys rather than adding to
  // them.
  command
      ->add_option("--public-key", line.public_keys,
                   "Check as an updater built with this public key; once per key")
      ->allow_extra_args(false);
  command->footer(kCheckFooter);
}

// Checks combinations the parser cannot express, then copies the CommandLine fields into
// MakeOptions and runs Make. Only the first misuse found in the chain is reported: --expires-days
// 30 --no-expiry without --sign reports that --sign is needed, not that the two exclude each
// other.
int MakeAsTold(CommandLine& line) {
  release::MakeOptions& make = line.make;
  const bool signing = !make.signing_keys.empty();
  const char* misuse = nullptr;
  if (!signing && (*line.expires_option || line.no_expiry || *line.product_option)) {
    misuse = "--expires-days, --no-expiry and --product need --sign";
  } else if (*line.expires_option && line.no_expiry) {
    misuse = "--expires-days and --no-expiry exclude each other";
  } else if (signing && line.unsigned_manifest) {
    misuse = "--unsigned and --sign exclude each other";
  }
  if (misuse) {
    std::cerr << kProgram << ": make: " << misuse << '\n';
    return kUsage;
  }
  // Reached only when the chain above found nothing, so a run with two misuses reports only the
  // first one.
  if (*line.mirror_option && make.signing_keys.empty()) {
    std::cerr << kProgram << ": make: --mirror needs --sign\n";
    return kUsage;
  }
  if (*line.expires_option) make.expires_days = line.expires_days;
  // Applied after --expires-days; the two cannot both be set here, as the chain above refused that
  // combination.
  if (line.no_expiry) make.expires_days.reset();
  if (*line.product_option) make.product = line.product;
  // UpdatePublicKeys is read as a C string: any built-in key text demands a signed manifest,
  // unless --unsigned was given.
  make.signature_required = *UpdatePublicKeys() != '\0' && !line.unsigned_manifest;
  make.updater_base_url = UpdateBaseURL;
  make.system = SystemNamed(line.make_system);
  // With a value, that file or address; given bare, the built-in address; not given, make.previous
  // stays as it was.
  if (*line.previous_option) make.previous = line.previous.empty() ? UpdateBaseURL : line.previous;
  return Make(make);
}

// Checks as an updater with the built-in public keys, or with those of
// --public-key instead.
int CheckAsTold(CommandLine& line) {
  release::CheckOptions& check = line.check;
  check.system = SystemNamed(line.check_system);
  try {
    // The built-in keys are parsed first and dropped when any --public-key was given; a parse
    // failure in either list ends in status 2.
    check.public_keys = signed_manifest::ParsePublicKeys(UpdatePublicKeys());
    if (!line.public_keys.empty()) {
      check.public_keys.clear();
      for (const std::string& key : line.public_keys) {
        for (const platform::PublicKey& parsed : signed_manifest::ParsePublicKeys(key)) {
          check.public_keys.push_back(parsed);
        }
      }
    }
  } catch (const std::invalid_argument& error) {
    std::cerr << kProgram << ": check: --public-key: " << error.what() << '\n';
    return kUsage;
  }
  if (*line.against_option) check.against = line.against;
  // base_url is the address fetched, while updater_base_url always holds the built-in address,
  // whichever address was given.
  if (check.base_url.empty()) check.base_url = UpdateBaseURL;
  check.updater_base_url = UpdateBaseURL;
  // The product and the manifest mirrors always come from the build; check has no options that set
  // them.
  check.product = UpdateProduct();
  check.manifest_mirrors = UpdateManifestMirrors();
  return Check(check);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Makes and checks releases for the Quenlark updater.", kProgram);
  // Exactly one subcommand is required, so the dispatch below runs check when none of keygen,
  // public-key and make was given.
  app.require_subcommand(1);
  app.footer(
      "\nExit status: 0 ok; 1 refused or failed (see each command); 2 wrong arguments; 3 the "
      "work could not be done.\nEach command has --help.");
  CommandLine line;
  AddMakeCommand(app, line);
  AddKeygenCommand(app, line);
  AddPublicKeyCommand(app, line);
  AddCheckCommand(app, line);
  // VersionText is built here, before parsing, on every run, even when --version is not given.
  app.set_version_flag("--version", VersionText());

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, the version or the parse error and returns CLI11's status; --help
    // and --version give 0, and every other status becomes 2.
    const int status = app.exit(error, std::cout, std::cerr);
    return status == 0 ? kOk : kUsage;
  }
  // keygen is tested first, then public-key and make; with one subcommand required, only one of
  // them can be true.
  if (*line.keygen_command) return Keygen(line.key_path);
  if (*line.public_key_command) return PrintPublicKey(line.public_key_path);
  if (*line.make_command) return MakeAsTold(line);
  return CheckAsTold(line);
}
