"""The requests the tool makes of the forge, as the end-to-end tests stub and expect them:
each request target written once. repo defaults to the one the tests use."""

REPO = "owner/name"


def api(repo=REPO):
    """The repository's API root: "/api/v1/repos/OWNER/NAME/"."""
    return "/api/v1/repos/%s/" % repo


def runs_path(repo=REPO):
    """The runs listing without a query, as the server's overrides match it."""
    return api(repo) + "actions/runs"


def tasks_path(repo=REPO):
    """The tasks listing without a query."""
    return api(repo) + "actions/tasks"


def pulls_path(repo=REPO):
    """The pull request listing without a query."""
    return api(repo) + "pulls"


def branch_runs(escaped_branch, repo=REPO):
    """The runs of one branch, a page of 20; the branch as a query value escapes it
    ("feat%2Ffoo")."""
    return runs_path(repo) + "?ref=refs%%2Fheads%%2F%s&limit=20&page=1" % escaped_branch


def recent_runs(repo=REPO):
    """The recent runs of any branch and event, a page of 50: a pull request's own #N runs."""
    return runs_path(repo) + "?limit=50&page=1"


def push_runs(repo=REPO):
    """The recent push runs, a page of 50: the branches completion offers."""
    return runs_path(repo) + "?event=push&limit=50&page=1"


def run_numbered(index, repo=REPO):
    """The one run with that number: the header of the task listing."""
    return runs_path(repo) + "?run_number=%d&limit=1" % index


def tasks_page(page, repo=REPO):
    """One page of 50 tasks, of every run."""
    return tasks_path(repo) + "?limit=50&page=%d" % page


def pull(number, repo=REPO):
    """One pull request."""
    return api(repo) + "pulls/%d" % number


def open_pulls(repo=REPO):
    """The open pull requests, last updated first, a page of 50: what completion offers."""
    return pulls_path(repo) + "?state=open&sort=recentupdate&limit=50&page=1"
