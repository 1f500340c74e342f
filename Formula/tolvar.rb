# The repository is its own tap (Homebrew takes formulae only from taps):
#   brew tap mirq/tolvar https://forgejo.example.com/orvanel/tolvar.git
#   brew install --HEAD mirq/tolvar/tolvar    # main as it is now
#   brew install mirq/tolvar/tolvar           # the release named in VERSION, once tagged
# From a checkout, `brew tap mirq/tolvar "$PWD"` taps it instead of the server's copy.
class Tolvar < Formula
  desc "MIRQ tolvar monorepo toolkit: Forgejo Actions runs, tasks and logs"
  homepage "https://forgejo.example.com/orvanel/tolvar"
  # The one copy of the version is VERSION at the top of the repository (the tap's clone);
  # a release commit sets it and is tagged v<VERSION>, which pins the stable source. Until
  # the first tag, only --HEAD downloads (tests/e2e/test_formula.py checks both).
  url "https://forgejo.example.com/orvanel/tolvar.git",
      tag: "v#{File.read(File.expand_path("../VERSION", __dir__)).strip}"
  # The repository carries no licence: tolvar is MIRQ's internal tool (packaging/copyright).
  license :cannot_represent
  head "https://forgejo.example.com/orvanel/tolvar.git", branch: "main"

  depends_on "boost" => :build # Boost.JSON, header-only
  depends_on "cmake" => :build
  depends_on "pkgconf" => :build
  depends_on "curl" # loaded at run time, before macOS's own
  depends_on "uriparser"
  depends_on "yaml-cpp"
  depends_on "zstd" # `tolvar ci logs --logs` decompresses with it
  # and runs kubectl, which is not a dependency: a second one in Homebrew's prefix would
  # shadow (or clash with) the one the user runs, Docker Desktop's say (see the caveats).

  def install
    system "cmake", "-S", ".", "-B", "build", "-DTOLVAR_BUILD_TESTS=OFF",
           "-DCURL_ROOT=#{Formula["curl"].opt_prefix}", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
    # zsh's and fish's scripts are already in Homebrew's places; bash's goes to its own.
    bash_completion.install share/"bash-completion/completions/tolvar"
  end

  def caveats
    <<~EOS
      `tolvar ci logs --logs` reads task logs with kubectl, which this formula does not
      install: the kubectl you already run (Docker Desktop's, Rancher Desktop's, gcloud's)
      serves, or `brew install kubectl`. Its current context must reach the cluster of the
      Forgejo server (`kubectl config current-context`; change it with
      `kubectl config use-context NAME`).

      The API token comes from FORGEJO_TOKEN, or else from tea's configuration (a login
      whose URL names the server: `tea login add`), in the file where tea keeps it:
      $XDG_CONFIG_HOME/tea/config.yml, ~/.config/tea/config.yml,
      ~/Library/Application Support/tea/config.yml or ~/.tea/tea.yml. For a server on a
      port other than 443, set FORGEJO_TOKEN. tolvar never prints it.
    EOS
  end

  test do
    assert_match "MIRQ tolvar monorepo toolkit", shell_output("#{bin}/tolvar --help")
    # Without a token the logs command stops before it reaches any network.
    ENV.delete "FORGEJO_TOKEN"
    assert_match "no token found", shell_output("#{bin}/tolvar ci logs 2>&1", 1)
    assert_match "__complete", shell_output("#{bin}/tolvar completion zsh")
    assert_path_exists bash_completion/"tolvar"
    assert_path_exists zsh_completion/"_tolvar"
    assert_path_exists fish_completion/"tolvar.fish"
    assert_path_exists man1/"tolvar-ci-logs.1"
  end
end
