import { toast } from '../../ui/toast';
import { showErrorToast } from '../../app/errors/showErrorToast';

export async function copyToClipboard(text: string, message = 'Copied to clipboard') {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(message);
  } catch (error) {
    showErrorToast(error, 'Copy failed');
  }
}
